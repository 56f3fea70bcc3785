#include "CorvelRender/Media/FramePictures.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace corvel {

void AVFrameFree::operator()(AVFrame* frame) const noexcept { av_frame_free(&frame); }

namespace FramePictures {

namespace {

// swscale's vector code wants 64-byte lines on the widest machines.
constexpr int lineAlignment = 64;

bool isYuv(AVPixelFormat format, const AVPixFmtDescriptor* d) noexcept
{
    return (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BAYER)) == 0
           && d->nb_components >= 3 && format != AV_PIX_FMT_XYZ12LE && format != AV_PIX_FMT_XYZ12BE;
}

void freeFrame(void* frame) noexcept
{
    auto* f = static_cast<AVFrame*>(frame);
    av_frame_free(&f);
}

} // namespace

AVFramePtr allocate(int format, int width, int height)
{
    if (width <= 0 || height <= 0 || av_image_check_size(static_cast<unsigned>(width), static_cast<unsigned>(height), 0, nullptr) < 0)
        return nullptr;
    AVFramePtr frame(av_frame_alloc());
    if (!frame)
        return nullptr;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), lineAlignment) < 0)
        return nullptr;
    return frame;
}

int matrixOf(const AVFrame& frame) noexcept { return matrixOf(frame.colorspace, frame.width, frame.height); }

int matrixOf(int colorspace, int width, int height) noexcept
{
    switch (colorspace) {
    case AVCOL_SPC_BT709: return AVCOL_SPC_BT709;
    case AVCOL_SPC_FCC: return AVCOL_SPC_FCC;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return AVCOL_SPC_BT470BG;
    case AVCOL_SPC_SMPTE240M: return AVCOL_SPC_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return AVCOL_SPC_BT2020_NCL;
    default: break;
    }
    // What players assume of an untagged picture: HD is BT.709, SD BT.601.
    const bool hd = width >= 1280 || height > 576;
    return hd ? AVCOL_SPC_BT709 : AVCOL_SPC_BT470BG;
}

bool fullRangeOf(const AVFrame& frame) noexcept
{
    if (frame.color_range == AVCOL_RANGE_JPEG)
        return true;
    if (frame.color_range == AVCOL_RANGE_MPEG)
        return false;
    switch (frame.format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P: return true;
    default: return false;
    }
}

QImage toImage(const AVFrame& frame, QSize size, SwsContext*& scaler, int swsFlags)
{
    if (frame.width <= 0 || frame.height <= 0 || frame.data[0] == nullptr || size.isEmpty())
        return {};
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (d == nullptr || sws_isSupportedInput(format) <= 0)
        return {};
    AVFramePtr target = allocate(AV_PIX_FMT_RGB32, size.width(), size.height());
    if (!target)
        return {};
    scaler = sws_getCachedContext(scaler, frame.width, frame.height, format, size.width(), size.height(),
                                  AV_PIX_FMT_RGB32, swsFlags, nullptr, nullptr, nullptr);
    if (scaler == nullptr)
        return {};
    if (isYuv(format, d)) {
        const int* coefficients = sws_getCoefficients(matrixOf(frame));
        sws_setColorspaceDetails(scaler, coefficients, fullRangeOf(frame) ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    }
    if (sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, target->data, target->linesize) <= 0)
        return {};
    const QImage::Format shape = (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0 ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    AVFrame* pixels = target.release();
    // The image shares the frame's buffer and frees it with its last copy.
    return QImage(pixels->data[0], pixels->width, pixels->height, pixels->linesize[0], shape, freeFrame, pixels);
}

AVFramePtr fromImage(const QImage& image, QRect area)
{
    area = area.intersected(image.rect());
    if (area.isEmpty())
        return nullptr;
    const QImage source = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                              ? image
                              : image.convertToFormat(QImage::Format_ARGB32);
    AVFramePtr frame = allocate(AV_PIX_FMT_RGB32, area.width(), area.height());
    if (!frame)
        return nullptr;
    const auto bytes = static_cast<std::size_t>(area.width()) * 4;
    for (int y = 0; y < area.height(); ++y)
        std::memcpy(frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0],
                    source.constScanLine(area.y() + y) + static_cast<std::ptrdiff_t>(area.x()) * 4, bytes);
    return frame;
}

bool writeBt709(SwsContext* scaler) noexcept
{
    if (scaler == nullptr)
        return false;
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    return sws_setColorspaceDetails(scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16) >= 0;
}

void tagBt709(AVFrame& frame) noexcept
{
    frame.color_primaries = AVCOL_PRI_BT709;
    frame.color_trc = AVCOL_TRC_BT709;
    frame.colorspace = AVCOL_SPC_BT709;
    frame.color_range = AVCOL_RANGE_MPEG;
}

} // namespace FramePictures
} // namespace corvel
