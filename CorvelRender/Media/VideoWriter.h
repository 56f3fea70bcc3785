#pragma once
// The film encoder over FFmpeg: frames appended as QImages become H.264
// (libx264, yuv420p) in an MP4 file with its index in front (+faststart), at
// 30 frames per second, frame n at n / 30 s. It never waits: a failed write
// makes the writer failed, after which appends do nothing and say so, and
// `finish` reports the failure; the caller ends the film there. Frames may be
// converted ahead on other threads (`convert`) and appended in order.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QImage>
#include <QRect>

#include "CorvelCore/Platform/ComponentError.h"
#include "CorvelRender/Media/FramePictures.h"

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

    /// A frame in the film's own pixels (YUV 4:2:0, BT.709), made ahead of its
    /// turn by `convert`, so that several can be converted side by side.
    struct Picture {
        AVFramePtr frame; ///< null when the conversion failed
        /// Made over a background (its `id`): the areas where it may differ from it.
        std::uint64_t over = 0;
        std::vector<QRect> changed;
        std::uint64_t id = 0; ///< a whole conversion's own, for pictures made over it
    };
    /// `frame` converted for this film (scaled to its size when it differs).
    /// Any thread, several at once.
    Picture convert(const QImage& frame) const;
    /// `frame`, which is `background`'s picture outside `changed`, converted
    /// in those areas only, the rest the background's pixels: a film's frames
    /// that draw a few layers over one base are made at a fraction of the cost.
    /// The frame must be the film's size.
    Picture convert(const QImage& frame, const Picture& background, std::vector<QRect> changed) const;
    /// Encodes a converted frame at the next time (it may be appended again,
    /// as a still); false, without waiting, when the writer has failed or the
    /// picture is null.
    bool append(Picture& picture);
    /// Gives a picture's memory back for a later `convert` (any thread).
    void recycle(Picture picture) const;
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
