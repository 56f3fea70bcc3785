#pragma once
// Re-encodes a video into an MP4 file with FFmpeg: H.264 yuv420p at 30
// frames a second, the frames turned upright after the display matrix,
// optionally trimmed to a span, cropped to a rectangle of the displayed
// frame and fitted into a box; AAC sound copied, other sound re-encoded to
// AAC. The file is written beside the destination under a hidden temporary
// name and renamed over it once whole, so a failure leaves the destination
// as it was.

#include <filesystem>
#include <optional>

#include <QImage>
#include <QRect>
#include <QSize>

namespace corvel {

struct VideoTranscodeOptions {
    double start = 0;                 ///< seconds from the video's start
    std::optional<double> end;        ///< seconds; the video's end when nothing
    std::optional<QRect> crop;        ///< pixels of the displayed frame
    std::optional<QSize> fitInside;   ///< the output fitted in this box (never enlarged)
    int quality = 20;                 ///< x264's constant rate factor
};

namespace VideoTranscoder {

/// True when the destination was written. Thread-safe; blocks while it works.
bool transcode(const std::filesystem::path& source, const std::filesystem::path& destination,
               const VideoTranscodeOptions& options);
/// The first picture of the video, upright; nothing without a video stream.
std::optional<QImage> firstFrame(const std::filesystem::path& source);

} // namespace VideoTranscoder
} // namespace corvel
