#pragma once
// What the index keeps of a photo or video file, read from the file itself:
// the EXIF capture time with its offset and the EXIF GPS position of a photo
// (exiv2; HEIC through libheif), the container's creation time and ISO 6709
// location of a video (libavformat), and the displayed pixel size.

#include <filesystem>
#include <optional>
#include <string_view>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Track/Coordinate.h"
#include "CorvelRender/Photos/PhotoAsset.h"

namespace corvel {

struct MediaMetadata {
    PhotoMediaType mediaType = PhotoMediaType::unknown;
    int pixelWidth = 0;
    int pixelHeight = 0;
    double duration = 0;
    std::optional<Date> creationDate;
    std::optional<Coordinate> location;
};

namespace MediaMetadataReader {

/// The kind a file name's extension announces (case-insensitive); unknown
/// for a file the library does not list.
PhotoMediaType mediaTypeOfName(std::string_view fileName) noexcept;
/// True for the HEIF family (".heic", ".heif").
bool isHeifName(std::string_view fileName) noexcept;

/// Reads the file's metadata; nothing when it cannot be read as its kind.
/// A photo without a readable date or position has none. Thread-safe.
std::optional<MediaMetadata> read(const std::filesystem::path& path, PhotoMediaType type);

/// EXIF "YYYY:MM:DD HH:MM:SS" with an optional sub-second text ("2" is
/// 0.2 s) and offset ("+02:00"); without an offset, the civil time is read
/// in the system's time zone. Nothing for a malformed or blank date.
std::optional<Date> exifDate(std::string_view dateTime, std::string_view subSeconds, std::string_view offset);
/// ISO 6709 "+48.8566+002.3522+035.000/" (altitude and "/" optional);
/// nothing for anything else or a position off the globe.
std::optional<Coordinate> iso6709(std::string_view text);

} // namespace MediaMetadataReader
} // namespace corvel
