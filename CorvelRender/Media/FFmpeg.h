#pragma once
// FFmpeg for the media layer's own files: its headers and functions (FFmpegLibrary.h), the owners of
// MediaHandles.h made and opened, and what every reader and writer repeats
// (opening a file and its decoder, a frame's time, FFmpeg's error text).
// Files outside the media layer use the layer's classes instead.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "CorvelRender/Media/FFmpegLibrary.h"
#include "CorvelRender/Media/MediaHandles.h"

namespace corvel::ffmpeg {

/// A new empty frame and packet; null when memory runs out.
AVFramePtr newFrame();
AVPacketPtr newPacket();

/// `file` opened and its streams found; null when FFmpeg cannot read it.
/// `code`, when given, receives FFmpeg's error.
InputFormatPtr openInput(const std::filesystem::path& file, int* code = nullptr);
/// The same over the caller's I/O (custom I/O: the caller keeps and frees `io`).
InputFormatPtr openInput(AVIOContext* io);

/// Pictures of a video decoder in memory mapped for them alone, unmapped once the decoder and
/// its last picture are gone. FFmpeg's decoding threads live as long as one clip, and what they
/// took from the heap would stay in their own arenas after them, one clip's worth for each
/// clip a film decodes. Outlives the decoder it serves; reuses pictures as FFmpeg's own pool does.
class MappedPictures {
public:
    MappedPictures() = default;
    ~MappedPictures();
    MappedPictures(const MappedPictures&) = delete;
    MappedPictures& operator=(const MappedPictures&) = delete;

    /// Gives `decoder`'s pictures from here; before it is opened.
    void serve(AVCodecContext& decoder);

private:
    static int picture(AVCodecContext* decoder, AVFrame* frame, int flags);
    int fill(AVCodecContext& decoder, AVFrame& frame);

    std::mutex mutex_; // the decoder's threads ask at once
    AVBufferPool* pool_ = nullptr;
    int format_ = -1;
    int width_ = 0;
    int height_ = 0;
    std::array<int, 4> lines_{};
    std::array<std::size_t, 4> offsets_{};
    std::array<std::size_t, 4> sizes_{};
};

/// A decoder opened for `stream` (its packets' time base set), with `threads`
/// threads (0: FFmpeg's choice), its pictures from `pictures` when given; null
/// when there is none for its codec.
AVCodecContextPtr openDecoder(const AVStream& stream, int threads = 0, MappedPictures* pictures = nullptr);

/// An output context of `container` ("mp4") for `file`, not opened yet.
OutputFormatPtr newOutput(const char* container, const std::filesystem::path& file, int* code = nullptr);

/// The frame's presentation time in seconds from the stream's start: its best
/// guess, else its own time, else the start.
double frameSeconds(const AVFrame& frame, const AVStream& stream) noexcept;
/// The stream's first timestamp (0 when it does not say).
std::int64_t originOf(const AVStream& stream) noexcept;

/// Moves `format` to the keyframe of `stream` at or before `seconds` from the
/// stream's start (its start when that fails).
void seekBefore(AVFormatContext& format, int stream, double seconds);

/// A resampler from `in` to `out`, initialised; null when it cannot be made.
SwrContextPtr newResampler(const AVChannelLayout& outLayout, AVSampleFormat outFormat, int outRate,
                           const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate);

/// A scaling context from `scaler` reused when it fits, made again otherwise.
void cacheScaler(SwsContextPtr& scaler, int inWidth, int inHeight, AVPixelFormat inFormat, int outWidth,
                 int outHeight, AVPixelFormat outFormat, int flags);

/// FFmpeg's error code as text, for logs and error details.
std::string errorText(int code);
/// The code says the disk (or the user's quota) had no room left.
bool noRoomLeft(int code) noexcept;

} // namespace corvel::ffmpeg
