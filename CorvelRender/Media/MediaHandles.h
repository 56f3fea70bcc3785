#pragma once
// The one set of owners of FFmpeg's objects, for every reader, decoder,
// scaler and writer of the media layer. Declared over FFmpeg's opaque types
// only, so that a header holding one does not bring FFmpeg's headers along.

#include <memory>

struct AVAudioFifo;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct SwsContext;

namespace corvel {

struct AVFrameFree {
    void operator()(AVFrame* frame) const noexcept;
};
struct AVPacketFree {
    void operator()(AVPacket* packet) const noexcept;
};
struct AVCodecContextFree {
    void operator()(AVCodecContext* context) const noexcept;
};
/// An opened input (avformat_open_input): closed with avformat_close_input.
struct InputFormatClose {
    void operator()(AVFormatContext* format) const noexcept;
};
/// An output being written: its file closed, then the context freed.
struct OutputFormatFree {
    void operator()(AVFormatContext* format) const noexcept;
};
struct SwsContextFree {
    void operator()(SwsContext* context) const noexcept;
};
struct SwrContextFree {
    void operator()(SwrContext* context) const noexcept;
};
struct AudioFifoFree {
    void operator()(AVAudioFifo* fifo) const noexcept;
};

using AVFramePtr = std::unique_ptr<AVFrame, AVFrameFree>;
using AVPacketPtr = std::unique_ptr<AVPacket, AVPacketFree>;
using AVCodecContextPtr = std::unique_ptr<AVCodecContext, AVCodecContextFree>;
using InputFormatPtr = std::unique_ptr<AVFormatContext, InputFormatClose>;
using OutputFormatPtr = std::unique_ptr<AVFormatContext, OutputFormatFree>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextFree>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextFree>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoFree>;

} // namespace corvel
