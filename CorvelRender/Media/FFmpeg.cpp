#include "CorvelRender/Media/FFmpeg.h"

#include <cerrno>
#include <cmath>

namespace corvel {

void AVFrameFree::operator()(AVFrame* frame) const noexcept { av_frame_free(&frame); }
void AVPacketFree::operator()(AVPacket* packet) const noexcept { av_packet_free(&packet); }
void AVCodecContextFree::operator()(AVCodecContext* context) const noexcept { avcodec_free_context(&context); }
void InputFormatClose::operator()(AVFormatContext* format) const noexcept { avformat_close_input(&format); }
void OutputFormatFree::operator()(AVFormatContext* format) const noexcept
{
    if (format->pb != nullptr && (format->flags & AVFMT_FLAG_CUSTOM_IO) == 0)
        avio_closep(&format->pb);
    avformat_free_context(format);
}
void SwsContextFree::operator()(SwsContext* context) const noexcept { sws_freeContext(context); }
void SwrContextFree::operator()(SwrContext* context) const noexcept { swr_free(&context); }
void AudioFifoFree::operator()(AVAudioFifo* fifo) const noexcept { av_audio_fifo_free(fifo); }

namespace ffmpeg {

AVFramePtr newFrame() { return AVFramePtr(av_frame_alloc()); }
AVPacketPtr newPacket() { return AVPacketPtr(av_packet_alloc()); }

InputFormatPtr openInput(const std::filesystem::path& file, int* code)
{
    AVFormatContext* format = nullptr;
    int rc = avformat_open_input(&format, file.c_str(), nullptr, nullptr);
    InputFormatPtr input(format);
    if (rc >= 0)
        rc = avformat_find_stream_info(format, nullptr);
    if (code != nullptr)
        *code = rc;
    return rc < 0 ? nullptr : std::move(input);
}

InputFormatPtr openInput(AVIOContext* io)
{
    AVFormatContext* format = avformat_alloc_context();
    if (format == nullptr)
        return nullptr;
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // A failed open frees the context.
    if (avformat_open_input(&format, nullptr, nullptr, nullptr) < 0)
        return nullptr;
    InputFormatPtr input(format);
    if (avformat_find_stream_info(format, nullptr) < 0)
        return nullptr;
    return input;
}

AVCodecContextPtr openDecoder(const AVStream& stream, int threads)
{
    const AVCodec* decoder = avcodec_find_decoder(stream.codecpar->codec_id);
    if (decoder == nullptr)
        return nullptr;
    AVCodecContextPtr context(avcodec_alloc_context3(decoder));
    if (context == nullptr || avcodec_parameters_to_context(context.get(), stream.codecpar) < 0)
        return nullptr;
    context->thread_count = threads;
    context->pkt_timebase = stream.time_base;
    if (avcodec_open2(context.get(), decoder, nullptr) < 0)
        return nullptr;
    return context;
}

OutputFormatPtr newOutput(const char* container, const std::filesystem::path& file, int* code)
{
    AVFormatContext* format = nullptr;
    const int rc = avformat_alloc_output_context2(&format, nullptr, container, file.c_str());
    if (code != nullptr)
        *code = rc < 0 ? rc : (format == nullptr ? AVERROR(ENOMEM) : 0);
    return OutputFormatPtr(rc < 0 ? nullptr : format);
}

std::int64_t originOf(const AVStream& stream) noexcept
{
    return stream.start_time == AV_NOPTS_VALUE ? 0 : stream.start_time;
}

double frameSeconds(const AVFrame& frame, const AVStream& stream) noexcept
{
    std::int64_t pts = frame.best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE)
        pts = frame.pts;
    if (pts == AV_NOPTS_VALUE)
        pts = 0;
    return static_cast<double>(pts - originOf(stream)) * av_q2d(stream.time_base);
}

void seekBefore(AVFormatContext& format, int stream, double seconds)
{
    const AVStream& s = *format.streams[stream];
    const std::int64_t origin = originOf(s);
    const auto timestamp = origin + static_cast<std::int64_t>(std::floor(seconds / av_q2d(s.time_base)));
    if (av_seek_frame(&format, stream, timestamp, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(&format, stream, origin, AVSEEK_FLAG_BACKWARD);
}

SwrContextPtr newResampler(const AVChannelLayout& outLayout, AVSampleFormat outFormat, int outRate,
                           const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate)
{
    SwrContext* made = nullptr;
    // Older libswresample takes the layouts without const.
    const int rc = swr_alloc_set_opts2(&made, const_cast<AVChannelLayout*>(&outLayout), outFormat, outRate,
                                       const_cast<AVChannelLayout*>(&inLayout), inFormat, inRate, 0, nullptr);
    SwrContextPtr resampler(made);
    if (rc < 0 || swr_init(made) < 0)
        return nullptr;
    return resampler;
}

void cacheScaler(SwsContextPtr& scaler, int inWidth, int inHeight, AVPixelFormat inFormat, int outWidth,
                 int outHeight, AVPixelFormat outFormat, int flags)
{
    // A context that does not fit is freed by FFmpeg itself.
    scaler.reset(sws_getCachedContext(scaler.release(), inWidth, inHeight, inFormat, outWidth, outHeight, outFormat,
                                      flags, nullptr, nullptr, nullptr));
}

std::string errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

bool noRoomLeft(int code) noexcept { return code == AVERROR(ENOSPC) || code == AVERROR(EDQUOT); }

} // namespace ffmpeg
} // namespace corvel
