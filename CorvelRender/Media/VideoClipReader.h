#pragma once
// Reads the pictures of a video file for a film insert: the first video
// stream decoded in order with FFmpeg, each picture's presentation time in
// seconds from the stream's start, and pictures turned upright (the stream's
// display matrix, in quarter turns), given their pixels' shape and scaled to
// fit a box, read with their own colour matrix and range. A picture is only
// converted when asked, so the pictures a film skips cost their decoding alone.

#include <filesystem>
#include <memory>
#include <optional>

#include <QImage>
#include <QSize>

#include "CorvelRender/Media/MediaHandles.h"

namespace corvel {

class VideoClipReader {
public:
    /// Nothing when the file cannot be opened or has no readable video stream.
    static std::unique_ptr<VideoClipReader> open(const std::filesystem::path& file);
    /// Over a file its caller has already opened and probed (its stream
    /// information found, nothing read yet), so it is not probed again (null: nothing).
    static std::unique_ptr<VideoClipReader> open(InputFormatPtr format);
    ~VideoClipReader();
    VideoClipReader(const VideoClipReader&) = delete;
    VideoClipReader& operator=(const VideoClipReader&) = delete;

    /// Decodes the next picture; its time in seconds, or nothing at the end. Damaged packets and
    /// pictures are skipped, as the ffmpeg tool skips them.
    std::optional<double> next();
    /// The size of the pictures as shown (their pixels' aspect applied) once turned upright.
    QSize uprightSize() const noexcept;
    /// Clockwise quarter turns that make the pictures upright (0 … 3).
    int quarterTurns() const noexcept;
    /// The file has a sound stream too (whether it can be decoded is not known).
    bool hasAudio() const noexcept;
    /// The last decoded picture, upright, fitted inside `box` (aspect kept); null without one.
    QImage picture(QSize box);
    /// The same of the picture decoded before it, kept so that a picture can be shown once the
    /// next one's time says how long it lasts; null without one.
    QImage previousPicture(QSize box);

    /// What `picture` does to a decoded frame: turned `turns` clockwise quarter
    /// turns, its pixels `pixelAspect` times as wide as high, fitted inside
    /// `box` (never enlarged, at least 2 px a side). `scaler` is the caller's
    /// cached context. Null when the frame cannot be converted.
    static QImage fittedPicture(const AVFrame& frame, int turns, double pixelAspect, QSize box, SwsContextPtr& scaler);

private:
    VideoClipReader();
    QImage shown(const AVFrame& frame, QSize box);
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace corvel
