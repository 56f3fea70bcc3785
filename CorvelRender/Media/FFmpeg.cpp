/*
 * Gives FFmpeg's C objects owners that free them, and wraps the steps its readers and writers
 * share: opening an input or output, a decoder, a resampler or a scaler. Functions reach FFmpeg
 * through ffmpeg::api() and hand back an owning pointer, null on failure, so a half-made object is
 * freed on the way out. A decoder opened with a MappedPictures calls back into it for its
 * pictures: picture() decides whether the decoder and format suit, then fill() cuts one from a
 * pool of mapped memory. The remaining helpers turn stream timestamps into seconds and back,
 * counted from the stream's origin.
 */
#include "CorvelRender/Media/FFmpeg.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <sys/mman.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace corvel {

// av_frame_free nulls the pointer it is given, here only the parameter's copy; the same holds for
// the other deleters that pass an address.
void AVFrameFree::operator()(AVFrame* frame) const noexcept { ffmpeg::api().av_frame_free(&frame); }
void AVPacketFree::operator()(AVPacket* packet) const noexcept { ffmpeg::api().av_packet_free(&packet); }
void AVCodecContextFree::operator()(AVCodecContext* context) const noexcept
{
    ffmpeg::api().avcodec_free_context(&context);
}
void InputFormatClose::operator()(AVFormatContext* format) const noexcept { ffmpeg::api().avformat_close_input(&format); }
void OutputFormatFree::operator()(AVFormatContext* format) const noexcept
{
    // Freeing the context does not close its pb, so a file opened for it is closed first. Custom
    // I/O belongs to the caller and stays open. The format is read at once, so it must not be
    // null.
    if (format->pb != nullptr && (format->flags & AVFMT_FLAG_CUSTOM_IO) == 0)
        ffmpeg::api().avio_closep(&format->pb);
    ffmpeg::api().avformat_free_context(format);
}
void SwsContextFree::operator()(SwsContext* context) const noexcept { ffmpeg::api().sws_freeContext(context); }
void SwrContextFree::operator()(SwrContext* context) const noexcept { ffmpeg::api().swr_free(&context); }
void AudioFifoFree::operator()(AVAudioFifo* fifo) const noexcept { ffmpeg::api().av_audio_fifo_free(fifo); }

namespace ffmpeg {

AVFramePtr newFrame() { return AVFramePtr(ffmpeg::api().av_frame_alloc()); }
AVPacketPtr newPacket() { return AVPacketPtr(ffmpeg::api().av_packet_alloc()); }

InputFormatPtr openInput(const std::filesystem::path& file, int* code)
{
    AVFormatContext* format = nullptr;
    int rc = ffmpeg::api().avformat_open_input(&format, file.c_str(), nullptr, nullptr);
    // A failed open leaves `format` null, so `input` owns nothing; once opened, it closes the file
    // if finding the streams fails.
    InputFormatPtr input(format);
    if (rc >= 0)
        rc = ffmpeg::api().avformat_find_stream_info(format, nullptr);
    if (code != nullptr)
        *code = rc;
    return rc < 0 ? nullptr : std::move(input);
}

InputFormatPtr openInput(AVIOContext* io)
{
    AVFormatContext* format = ffmpeg::api().avformat_alloc_context();
    if (format == nullptr)
        return nullptr;
    // Set before the open, which then reads through `io` instead of opening a file itself; the
    // flag keeps the close from freeing `io`.
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // A failed open frees the context.
    if (ffmpeg::api().avformat_open_input(&format, nullptr, nullptr, nullptr) < 0)
        return nullptr;
    InputFormatPtr input(format);
    if (ffmpeg::api().avformat_find_stream_info(format, nullptr) < 0)
        return nullptr;
    return input;
}

namespace {

// munmap needs the length, but a buffer's free callback gets only its opaque pointer and the data,
// so the size travels as the pointer's value.
void unmap(void* size, std::uint8_t* data) { ::munmap(data, reinterpret_cast<std::uintptr_t>(size)); }

// The pool calls this when it has no returned picture to reuse. mmap reports failure as
// MAP_FAILED, which is not null, hence the explicit test.
AVBufferRef* mapped(void*, std::size_t size)
{
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    AVBufferRef* buffer = ffmpeg::api().av_buffer_create(static_cast<std::uint8_t*>(memory), size, unmap,
                                           reinterpret_cast<void*>(static_cast<std::uintptr_t>(size)), 0);
    // Without a buffer nothing owns the mapping yet, so it is undone here.
    if (buffer == nullptr)
        ::munmap(memory, size);
    return buffer;
}

// Past each plane, as FFmpeg's own pictures have: its optimised code reads a little beyond a line.
constexpr std::size_t planePadding = 16 + 64;

// To the next multiple of 64, itself included: 64 stays 64, 65 gives 128.
std::size_t roundedUp(std::size_t n) noexcept { return (n + 63) / 64 * 64; }

} // namespace

MappedPictures::~MappedPictures()
{
    // No pool when no picture was given: FFmpeg may then never have been loaded.
    if (pool_ != nullptr)
        ffmpeg::api().av_buffer_pool_uninit(&pool_);
}

// The callback is static and finds its object through `opaque`, so that field must keep this
// pointer and this object must stay in place while the decoder runs.
void MappedPictures::serve(AVCodecContext& decoder)
{
    decoder.opaque = this;
    decoder.get_buffer2 = &MappedPictures::picture;
}

int MappedPictures::picture(AVCodecContext* decoder, AVFrame* frame, int flags)
{
    const AVPixFmtDescriptor* pixels = ffmpeg::api().av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    // Hardware surfaces, palettes and bit-packed pixels do not fit fill()'s layout of byte planes
    // and go to FFmpeg's default.
    constexpr auto notPlain = AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM;
    // Only a decoder that takes its pictures from outside may be given them, and only plain planes.
    if (decoder->opaque == nullptr || decoder->codec_type != AVMEDIA_TYPE_VIDEO || decoder->codec == nullptr
        || (decoder->codec->capabilities & AV_CODEC_CAP_DR1) == 0 || pixels == nullptr || (pixels->flags & notPlain) != 0
        || frame->width <= 0 || frame->height <= 0)
        return ffmpeg::api().avcodec_default_get_buffer2(decoder, frame, flags);
    return static_cast<MappedPictures*>(decoder->opaque)->fill(*decoder, *frame);
}

// Rebuilds layout and pool when the format or size changes, then hands out one buffer. The lock
// covers both, so that no thread reads offsets or strides while another replaces them.
int MappedPictures::fill(AVCodecContext& decoder, AVFrame& frame)
{
    const std::lock_guard lock(mutex_);
    if (pool_ == nullptr || frame.format != format_ || frame.width != width_ || frame.height != height_) {
        // The layout FFmpeg's own pool gives: dimensions as the codec aligns them, and the
        // width widened until every plane's lines meet the codec's alignment.
        const auto format = static_cast<AVPixelFormat>(frame.format);
        int w = frame.width, h = frame.height;
        std::array<int, AV_NUM_DATA_POINTERS> align{};
        ffmpeg::api().avcodec_align_dimensions2(&decoder, &w, &h, align.data());
        std::array<int, 4> lines{};
        for (bool unaligned = true; unaligned;) {
            if (ffmpeg::api().av_image_fill_linesizes(lines.data(), format, w) < 0)
                return AVERROR(EINVAL);
            // Adds the lowest set bit of w, doubling its alignment at least: 1928 becomes 1936,
            // 1952, then 1984, a multiple of 64. `lines` holds the strides of the width just
            // tested, before this step.
            w += w & ~(w - 1);
            unaligned = false;
            for (std::size_t i = 0; i < lines.size(); ++i)
                unaligned = unaligned || (align[i] > 0 && lines[i] % align[i] != 0);
        }
        std::array<std::ptrdiff_t, 4> strides{};
        // The strides are int in a frame, but the plane sizes are computed from ptrdiff_t.
        std::copy(lines.begin(), lines.end(), strides.begin());
        std::array<std::size_t, 4> sizes{};
        if (ffmpeg::api().av_image_fill_plane_sizes(sizes.data(), format, h, strides.data()) < 0)
            return AVERROR(EINVAL);
        std::size_t total = 0;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            // Planes lie one after another in one block, each start a multiple of 64: a first
            // plane of 1000 bytes takes 1080 with its padding, so the next starts at 1088.
            offsets_[i] = total;
            if (sizes[i] > 0)
                total += roundedUp(sizes[i] + planePadding);
        }
        // Pictures of the old size still out go back to the old pool, which ends with the last.
        ffmpeg::api().av_buffer_pool_uninit(&pool_);
        pool_ = ffmpeg::api().av_buffer_pool_init2(total, nullptr, mapped, nullptr);
        if (pool_ == nullptr)
            return AVERROR(ENOMEM);
        // Recorded only once the new pool exists; if making it failed, the null pool_ makes the
        // next call build again.
        format_ = frame.format;
        width_ = frame.width;
        height_ = frame.height;
        lines_ = lines;
        sizes_ = sizes;
    }
    // One reference holds all the planes; when the last one goes, the block returns to its pool.
    frame.buf[0] = ffmpeg::api().av_buffer_pool_get(pool_);
    if (frame.buf[0] == nullptr)
        return AVERROR(ENOMEM);
    for (std::size_t i = 0; i < sizes_.size(); ++i) {
        frame.data[i] = sizes_[i] > 0 ? frame.buf[0]->data + offsets_[i] : nullptr;
        frame.linesize[i] = sizes_[i] > 0 ? lines_[i] : 0;
    }
    // For video, FFmpeg expects extended_data to point at data itself.
    frame.extended_data = frame.data;
    return 0;
}

AVCodecContextPtr openDecoder(const AVStream& stream, int threads, MappedPictures* pictures)
{
    const AVCodec* decoder = ffmpeg::api().avcodec_find_decoder(stream.codecpar->codec_id);
    if (decoder == nullptr)
        return nullptr;
    AVCodecContextPtr context(ffmpeg::api().avcodec_alloc_context3(decoder));
    if (context == nullptr || ffmpeg::api().avcodec_parameters_to_context(context.get(), stream.codecpar) < 0)
        return nullptr;
    // Threads, time base and picture callback must be set before avcodec_open2, which starts the
    // decoder with them.
    context->thread_count = threads;
    context->pkt_timebase = stream.time_base;
    if (pictures != nullptr)
        pictures->serve(*context);
    if (ffmpeg::api().avcodec_open2(context.get(), decoder, nullptr) < 0)
        return nullptr;
    return context;
}

OutputFormatPtr newOutput(const char* container, const std::filesystem::path& file, int* code)
{
    AVFormatContext* format = nullptr;
    const int rc = ffmpeg::api().avformat_alloc_output_context2(&format, nullptr, container, file.c_str());
    // A null context without an error code is reported as out of memory, so `code` is 0 only when
    // a context is returned.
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
    // With a time base of 1/1000 and an origin of 3, a pts of 3003 gives 3 seconds.
    return static_cast<double>(pts - originOf(stream)) * av_q2d(stream.time_base);
}

void seekBefore(AVFormatContext& format, int stream, double seconds)
{
    const AVStream& s = *format.streams[stream];
    const std::int64_t origin = originOf(s);
    // Rounded down so as not to aim past the time asked: 2.5 s at 1/25 is 62.5 ticks, so 62, and
    // 72 with an origin of 10.
    const auto timestamp = origin + static_cast<std::int64_t>(std::floor(seconds / av_q2d(s.time_base)));
    if (ffmpeg::api().av_seek_frame(&format, stream, timestamp, AVSEEK_FLAG_BACKWARD) < 0)
        ffmpeg::api().av_seek_frame(&format, stream, origin, AVSEEK_FLAG_BACKWARD);
}

SwrContextPtr newResampler(const AVChannelLayout& outLayout, AVSampleFormat outFormat, int outRate,
                           const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate)
{
    SwrContext* made = nullptr;
    // Older libswresample takes the layouts without const.
    const int rc = ffmpeg::api().swr_alloc_set_opts2(&made, const_cast<AVChannelLayout*>(&outLayout), outFormat, outRate,
                                       const_cast<AVChannelLayout*>(&inLayout), inFormat, inRate, 0, nullptr);
    // Owned before the check, so that a resampler which fails to initialise is freed.
    SwrContextPtr resampler(made);
    if (rc < 0 || ffmpeg::api().swr_init(made) < 0)
        return nullptr;
    return resampler;
}

void cacheScaler(SwsContextPtr& scaler, int inWidth, int inHeight, AVPixelFormat inFormat, int outWidth,
                 int outHeight, AVPixelFormat outFormat, int flags)
{
    // A context that does not fit is freed by FFmpeg itself.
    scaler.reset(ffmpeg::api().sws_getCachedContext(scaler.release(), inWidth, inHeight, inFormat, outWidth, outHeight,
                                                    outFormat, flags, nullptr, nullptr, nullptr));
}

std::string errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    ffmpeg::api().av_strerror(code, text, sizeof text);
    return text;
}

// AVERROR negates the system's error numbers, the form in which FFmpeg returns them.
bool noRoomLeft(int code) noexcept { return code == AVERROR(ENOSPC) || code == AVERROR(EDQUOT); }

} // namespace ffmpeg
} // namespace corvel
