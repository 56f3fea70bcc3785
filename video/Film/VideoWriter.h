#pragma once
// The film encoder over FFmpeg: frames appended as QImages become H.264
// (libx264, yuv420p) in an MP4 file with its index in front (+faststart), at
// 30 frames per second, frame n at n / 30 s. It never waits: a failed write
// makes the writer failed, after which appends do nothing and say so, and
// `finish` reports the failure; the caller ends the film there.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <QImage>

#include "CorvelCore/Platform/ComponentError.h"

namespace corvel {

enum class VideoWriterErrorKind {
    oddSize,        ///< width and height must be even and positive
    cannotCreate,   ///< the encoder or the file could not be opened
};
std::string_view errorKindName(VideoWriterErrorKind kind) noexcept;
using VideoWriterError = ComponentError<VideoWriterErrorKind>;

class VideoWriter {
public:
    static constexpr int framesPerSecond = 30;

    /// Opens `file` (replacing it). Throws `VideoWriterError`.
    VideoWriter(const std::filesystem::path& file, int width, int height);
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    int width() const noexcept;
    int height() const noexcept;

    /// Encodes one frame (scaled to the film's size when it differs) at the
    /// next time; false, without waiting, when the writer has failed.
    bool append(const QImage& frame);
    /// Frames accepted so far: the time of the next frame in 1/30 s.
    std::int64_t frameCount() const noexcept;
    bool failed() const noexcept;
    /// What failed, in FFmpeg's words; empty while nothing did.
    const std::string& errorText() const noexcept;
    /// The failure was a write that found the disk (or the quota) full.
    bool diskFull() const noexcept;
    /// Drains the encoder and closes the file; true when the whole film is written.
    bool finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace corvel
