// A film insert's picture path over decoded frames of any size, line
// alignment, direction, pixel format, colour tags and pixel shape: every
// picture swscale writes must stay inside its buffer, and what comes back
// fits the box it was asked for. An input that FFmpeg recognises as a media
// file (the corpus holds a few tiny real clips) is read as a clip instead,
// through the reader's own demuxing and decoding, from memory.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "CorvelRender/Media/FFmpeg.h"
#include "CorvelRender/Media/VideoClipReader.h"

namespace {

constexpr std::array formats{
    AV_PIX_FMT_YUV420P,   AV_PIX_FMT_YUVJ420P,   AV_PIX_FMT_NV12,    AV_PIX_FMT_NV21,      AV_PIX_FMT_YUV422P,
    AV_PIX_FMT_YUV444P,   AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_P010LE, AV_PIX_FMT_YUVA420P,  AV_PIX_FMT_GRAY8,
    AV_PIX_FMT_RGB24,     AV_PIX_FMT_BGRA,       AV_PIX_FMT_PAL8,    AV_PIX_FMT_YUV440P,   AV_PIX_FMT_YUV411P,
    AV_PIX_FMT_YUV410P,   AV_PIX_FMT_UYVY422,    AV_PIX_FMT_YUYV422, AV_PIX_FMT_RGB48LE,   AV_PIX_FMT_GBRP,
    AV_PIX_FMT_GBRP10LE,  AV_PIX_FMT_YUV444P16LE, AV_PIX_FMT_NV16,   AV_PIX_FMT_YUV422P10LE,
};
constexpr std::array alignments{1, 4, 16, 32, 64};
constexpr std::array<AVRational, 6> aspects{{{1, 1}, {64, 45}, {8, 9}, {16, 11}, {1, 3}, {3, 1}}};

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    unsigned byte() { return at < size ? data[at++] : 0u; }
    unsigned word() { return byte() | (byte() << 8); }
};

// What FFmpeg reads of a clip held in memory.
struct MemoryClip {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    static int read(void* opaque, std::uint8_t* buffer, int wanted)
    {
        auto* clip = static_cast<MemoryClip*>(opaque);
        const std::size_t count = std::min(static_cast<std::size_t>(wanted), clip->size - clip->at);
        if (count == 0)
            return AVERROR_EOF;
        std::memcpy(buffer, clip->data + clip->at, count);
        clip->at += count;
        return static_cast<int>(count);
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* clip = static_cast<MemoryClip*>(opaque);
        if ((whence & AVSEEK_SIZE) != 0)
            return static_cast<std::int64_t>(clip->size);
        const std::int64_t base = (whence & 3) == SEEK_CUR ? static_cast<std::int64_t>(clip->at)
                                  : (whence & 3) == SEEK_END ? static_cast<std::int64_t>(clip->size)
                                                             : 0;
        const std::int64_t target = base + offset;
        if (target < 0 || target > static_cast<std::int64_t>(clip->size))
            return -1;
        clip->at = static_cast<std::size_t>(target);
        return target;
    }
};

// Whether FFmpeg is sure enough that these bytes are a media file to read them as one.
bool looksLikeAClip(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> padded(data, data + size);
    padded.resize(size + AVPROBE_PADDING_SIZE, 0);
    AVProbeData probe{};
    probe.filename = "";
    probe.buf = padded.data();
    probe.buf_size = static_cast<int>(size);
    int score = 0;
    return av_probe_input_format2(&probe, 1, &score) != nullptr && score >= AVPROBE_SCORE_MAX / 2;
}

// The clip read as a film reads it: every picture (a bounded number), each fitted into a few boxes.
void readClip(const std::uint8_t* data, std::size_t size)
{
    MemoryClip clip{data, size};
    constexpr int bufferSize = 4096;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(bufferSize));
    AVIOContext* io = avio_alloc_context(buffer, bufferSize, 0, &clip, &MemoryClip::read, nullptr, &MemoryClip::seek);
    if (!io) {
        av_free(buffer);
        return;
    }
    if (const auto reader = corvel::VideoClipReader::open(corvel::ffmpeg::openInput(io))) {
        for (int pictures = 0; pictures < 30 && reader->next(); ++pictures) {
            for (const QSize box : {QSize(1280, 720), QSize(121, 111), QSize(7, 3)}) {
                const QImage picture = reader->picture(box);
                if (!picture.isNull() && (picture.width() > std::max(2, box.width()) || picture.height() > std::max(2, box.height())))
                    __builtin_trap();
            }
        }
    }
    // The reader has closed the file it took; the I/O stays ours.
    av_freep(&io->buffer);
    avio_context_free(&io);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // swscale's notes on odd formats would fill the console.
    av_log_set_level(AV_LOG_FATAL);
    if (looksLikeAClip(data, size)) {
        readClip(data, size);
        return 0;
    }
    Input in{data, size};
    const AVPixelFormat format = formats[in.byte() % formats.size()];
    const int width = 1 + static_cast<int>(in.word() % 512);
    const int height = 1 + static_cast<int>(in.word() % 512);
    const int alignment = alignments[in.byte() % alignments.size()];
    const unsigned shape = in.byte();
    const int turns = static_cast<int>(shape & 3u);
    const bool flipped = (shape & 4u) != 0;
    const QSize box(1 + static_cast<int>(in.word() % 400), 1 + static_cast<int>(in.word() % 400));
    const unsigned colour = in.byte();
    const AVRational aspect = aspects[in.byte() % aspects.size()];

    AVFrame* frame = av_frame_alloc();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->colorspace = static_cast<AVColorSpace>(colour % AVCOL_SPC_NB);
    frame->color_range = static_cast<AVColorRange>((colour >> 4) % AVCOL_RANGE_NB);
    frame->sample_aspect_ratio = aspect;
    if (av_frame_get_buffer(frame, alignment) < 0) {
        av_frame_free(&frame);
        return 0;
    }
    // The rest of the input is the pixels, over and over.
    const std::uint8_t* pixels = data + in.at;
    const std::size_t count = size - in.at;
    for (AVBufferRef* buffer : frame->buf) {
        if (buffer == nullptr)
            continue;
        for (std::size_t i = 0; i < buffer->size; ++i)
            buffer->data[i] = count > 0 ? pixels[i % count] : static_cast<std::uint8_t>(i);
    }
    // Bottom-up frames (negative line steps), as some decoders give.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (flipped && (d->flags & AV_PIX_FMT_FLAG_PAL) == 0) {
        for (int plane = 0; plane < 4 && frame->data[plane] != nullptr; ++plane) {
            const int chromaPlane = (plane == 1 || plane == 2) && (d->flags & AV_PIX_FMT_FLAG_RGB) == 0;
            const int lines = chromaPlane ? AV_CEIL_RSHIFT(height, d->log2_chroma_h) : height;
            frame->data[plane] += static_cast<std::ptrdiff_t>(lines - 1) * frame->linesize[plane];
            frame->linesize[plane] = -frame->linesize[plane];
        }
    }

    corvel::SwsContextPtr scaler;
    // Twice, the second time through the cached context.
    for (int pass = 0; pass < 2; ++pass) {
        const QImage picture = corvel::VideoClipReader::fittedPicture(*frame, turns, av_q2d(aspect), box, scaler);
        if (!picture.isNull()) {
            // Never larger than the box, but for the two-pixel floor.
            if (picture.width() > std::max(2, box.width()) || picture.height() > std::max(2, box.height()))
                __builtin_trap();
            // Every pixel is there to be read.
            volatile std::uint32_t sum = 0;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    sum = sum + picture.pixel(x, y);
        }
    }
    av_frame_free(&frame);
    return 0;
}
