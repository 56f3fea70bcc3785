#pragma once
// The facts of a video file that the library and its exports need, read
// with libavformat: the first video stream's stored size, the turn its
// display matrix asks for, the displayed size, the duration, the creation
// date (an iPhone's own, with its zone, before the container's UTC time) and
// the ISO 6709 location.

#include <filesystem>
#include <optional>
#include <string_view>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Track/Coordinate.h"

struct AVFormatContext;

namespace corvel {

struct VideoProbe {
    int storedWidth = 0;
    int storedHeight = 0;
    /// Clockwise quarter turns that show the frames upright: 0, 90, 180 or 270.
    int rotation = 0;
    int displayWidth = 0;
    int displayHeight = 0;
    double duration = 0; ///< seconds; 0 when the container does not say
    bool hasAudio = false;
    std::optional<Date> creationDate;
    /// The offset from UTC written with the creation date, in seconds
    /// (iPhones write their zone's); nothing for a container's UTC time.
    std::optional<int> creationOffsetSeconds;
    std::optional<Coordinate> location;

    /// Nothing for a file FFmpeg cannot open or without a video stream.
    static std::optional<VideoProbe> read(const std::filesystem::path& path);
    /// The same facts of a file its caller has opened and probed (stream
    /// information found), so that a reader of the file opens it once.
    static std::optional<VideoProbe> of(AVFormatContext* format);

    /// ISO 6709 "+48.8566+002.3522+035.000/" (altitude and "/" optional), as
    /// containers write a location; nothing for anything else or a position off the globe.
    static std::optional<Coordinate> iso6709(std::string_view text);
    /// The offset from UTC that ends an ISO 8601 date-time ("+0200", "-05:00",
    /// "Z"), in seconds; nothing when none ends it.
    static std::optional<int> writtenOffset(std::string_view dateTime);
};

/// FFmpeg's messages are kept to fatal ones (a broken file is no console news), once for the process.
void quietFFmpegLog() noexcept;

} // namespace corvel
