#include "CorvelRender/Media/FramePictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
}

#include "CorvelRender/Media/FFmpeg.h"

namespace corvel {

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
    ffmpeg::api().av_frame_free(&f);
}

// HDR to SDR. The samples are turned into RGB by swscale with 16 bits a
// channel, then into display light (cd/m²) by the transfer's own curve (HLG's
// system gamma on each channel, as cameras and the reference converters
// encode it: a gain on the pixel's luminance alone, shown in SDR, dims a
// saturated colour by a third against white), moved from BT.2020 to BT.709
// primaries in light and tone-mapped on each pixel's largest channel (so hue
// and saturation stay). HDR reference white (203 cd/m², BT.2408)
// is SDR white; a soft shoulder above the knee brings the content's peak to 1.
// The light is encoded for the SDR display (BT.1886).

constexpr double referenceWhite = 203.0; // cd/m²
constexpr int lutBits = 12;
constexpr int lutSize = 1 << lutBits;

enum class Hdr { none, pq, hlg };

Hdr hdrOf(const AVFrame& frame) noexcept
{
    if (frame.color_trc == AVCOL_TRC_SMPTE2084)
        return Hdr::pq;
    if (frame.color_trc == AVCOL_TRC_ARIB_STD_B67)
        return Hdr::hlg;
    return Hdr::none;
}

// SMPTE ST 2084: a code value in 0…1 to cd/m².
double pqToLight(double e) noexcept
{
    constexpr double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128;
    constexpr double c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;
    const double p = std::pow(std::clamp(e, 0.0, 1.0), 1 / m2);
    return 10000.0 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
}

// ARIB STD-B67 (BT.2100 HLG): a code value to scene light in 0…1.
double hlgToScene(double e) noexcept
{
    constexpr double a = 0.17883277, b = 0.28466892, c = 0.55991073;
    e = std::clamp(e, 0.0, 1.0);
    return e <= 0.5 ? e * e / 3 : (std::exp((e - c) / a) + b) / 12;
}

using Lut = std::array<float, lutSize>;

const Lut& decodeLut(Hdr kind)
{
    static const Lut pq = [] {
        Lut t{};
        for (int i = 0; i < lutSize; ++i)
            t[static_cast<std::size_t>(i)] = static_cast<float>(pqToLight(i / double(lutSize - 1)) / referenceWhite);
        return t;
    }();
    // The light of a 1000 cd/m² display, its system gamma 1.2 on each channel.
    static const Lut hlg = [] {
        Lut t{};
        for (int i = 0; i < lutSize; ++i)
            t[static_cast<std::size_t>(i)] =
                static_cast<float>(1000.0 / referenceWhite * std::pow(hlgToScene(i / double(lutSize - 1)), 1.2));
        return t;
    }();
    return kind == Hdr::pq ? pq : hlg;
}

// Display light in 0…1 to an 8-bit SDR code value: the inverse of the BT.1886 display's
// 2.4 power, since HDR light is the light a display gives. Indexed by the light's square
// root, so that the shadows, where the curve is steepest, get their share of the entries.
const std::array<std::uint8_t, lutSize>& encodeLut()
{
    static const auto table = [] {
        std::array<std::uint8_t, lutSize> t{};
        for (int i = 0; i < lutSize; ++i) {
            const double v = std::pow(i / double(lutSize - 1), 2 / 2.4);
            t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
        }
        return t;
    }();
    return table;
}

// The content's brightest light in units of reference white: its light
// level tag, else its mastering display's peak, else 1000 cd/m².
double peakOf(const AVFrame& frame, Hdr kind) noexcept
{
    double nits = 1000;
    if (kind == Hdr::pq) {
        if (const AVFrameSideData* d = ffmpeg::api().av_frame_get_side_data(&frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
            d != nullptr && reinterpret_cast<const AVContentLightMetadata*>(d->data)->MaxCLL > 0)
            nits = reinterpret_cast<const AVContentLightMetadata*>(d->data)->MaxCLL;
        else if (const AVFrameSideData* m =
                     ffmpeg::api().av_frame_get_side_data(&frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA)) {
            const auto* md = reinterpret_cast<const AVMasteringDisplayMetadata*>(m->data);
            if (md->has_luminance != 0 && md->max_luminance.num > 0 && md->max_luminance.den > 0)
                nits = av_q2d(md->max_luminance);
        }
    }
    return std::clamp(nits, referenceWhite, 10000.0) / referenceWhite;
}

// Identity up to the knee, then a rational shoulder whose slope meets the
// identity's and which reaches 1 at `peak`.
struct ToneCurve {
    double knee = 0.8;
    double peak = 1;
    double slope = 1;
    explicit ToneCurve(double contentPeak) noexcept : peak(std::max(contentPeak, 1.0))
    {
        slope = (peak - knee) / (1 - knee);
    }
    double operator()(double l) const noexcept
    {
        if (l <= knee)
            return l;
        if (l >= peak)
            return 1;
        const double x = (l - knee) / (peak - knee);
        return knee + (1 - knee) * slope * x / (1 + (slope - 1) * x);
    }
};

// `rgb` (RGB48, the transfer's code values; BT.2020 primaries when `wideGamut`) into `out` (RGB32).
void toneMap(const AVFrame& rgb, AVFrame& out, Hdr kind, double peak, bool wideGamut) noexcept
{
    const Lut& decode = decodeLut(kind);
    const auto& encode = encodeLut();
    const ToneCurve curve(peak);
    // BT.2087: BT.2020 to BT.709 primaries, in linear light.
    constexpr float bt2020[3][3]{{1.6605F, -0.5876F, -0.0728F}, {-0.1246F, 1.1329F, -0.0083F}, {-0.0182F, -0.1006F, 1.1187F}};
    constexpr float same[3][3]{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const auto& m = wideGamut ? bt2020 : same;
    constexpr int shift = 16 - lutBits;
    for (int y = 0; y < rgb.height; ++y) {
        const auto* in = reinterpret_cast<const std::uint16_t*>(rgb.data[0] + static_cast<std::ptrdiff_t>(y) * rgb.linesize[0]);
        auto* px = reinterpret_cast<std::uint32_t*>(out.data[0] + static_cast<std::ptrdiff_t>(y) * out.linesize[0]);
        for (int x = 0; x < rgb.width; ++x, in += 3) {
            const float r = decode[in[0] >> shift], g = decode[in[1] >> shift], b = decode[in[2] >> shift];
            const float r7 = std::max(0.F, m[0][0] * r + m[0][1] * g + m[0][2] * b);
            const float g7 = std::max(0.F, m[1][0] * r + m[1][1] * g + m[1][2] * b);
            const float b7 = std::max(0.F, m[2][0] * r + m[2][1] * g + m[2][2] * b);
            const float largest = std::max({r7, g7, b7});
            const float k = largest > 0 ? static_cast<float>(curve(largest) / largest) : 0.F;
            const auto code = [&](float l) {
                const float root = std::sqrt(std::clamp(l * k, 0.F, 1.F));
                return encode[static_cast<std::size_t>(std::lround(root * (lutSize - 1)))];
            };
            px[x] = 0xFF000000U | (std::uint32_t{code(r7)} << 16) | (std::uint32_t{code(g7)} << 8) | code(b7);
        }
    }
}

} // namespace

AVFramePtr allocate(int format, int width, int height)
{
    if (width <= 0 || height <= 0
        || ffmpeg::api().av_image_check_size(static_cast<unsigned>(width), static_cast<unsigned>(height), 0, nullptr) < 0)
        return nullptr;
    AVFramePtr frame = ffmpeg::newFrame();
    if (!frame)
        return nullptr;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (ffmpeg::api().av_frame_get_buffer(frame.get(), lineAlignment) < 0)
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

QImage toImage(const AVFrame& frame, QSize size, SwsContextPtr& scaler, int swsFlags)
{
    if (frame.width <= 0 || frame.height <= 0 || frame.data[0] == nullptr || size.isEmpty())
        return {};
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const AVPixFmtDescriptor* d = ffmpeg::api().av_pix_fmt_desc_get(format);
    if (d == nullptr || ffmpeg::api().sws_isSupportedInput(format) <= 0)
        return {};
    AVFramePtr target = allocate(AV_PIX_FMT_RGB32, size.width(), size.height());
    if (!target)
        return {};
    // An HDR picture is scaled into 16-bit RGB first, then tone-mapped into the target.
    const Hdr hdr = hdrOf(frame);
    AVFramePtr wide = hdr == Hdr::none ? nullptr : allocate(AV_PIX_FMT_RGB48, size.width(), size.height());
    if (hdr != Hdr::none && !wide)
        return {};
    AVFrame& scaled = wide ? *wide : *target;
    ffmpeg::cacheScaler(scaler, frame.width, frame.height, format, size.width(), size.height(),
                        static_cast<AVPixelFormat>(scaled.format), swsFlags);
    if (scaler == nullptr)
        return {};
    if (isYuv(format, d)) {
        const int* coefficients = ffmpeg::api().sws_getCoefficients(matrixOf(frame));
        ffmpeg::api().sws_setColorspaceDetails(scaler.get(), coefficients, fullRangeOf(frame) ? 1 : 0, coefficients, 1, 0,
                                               1 << 16, 1 << 16);
    }
    if (ffmpeg::api().sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, scaled.data, scaled.linesize)
        <= 0)
        return {};
    if (wide)
        toneMap(*wide, *target, hdr, peakOf(frame, hdr), frame.color_primaries != AVCOL_PRI_BT709);
    const QImage::Format shape = (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0 && !wide ? QImage::Format_ARGB32 : QImage::Format_RGB32;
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
    const int* bt709 = ffmpeg::api().sws_getCoefficients(SWS_CS_ITU709);
    return ffmpeg::api().sws_setColorspaceDetails(scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16) >= 0;
}

namespace {

// BT.709's luma weights, the limited range's 219 and 224 steps over 255, in 16-bit fixed point.
constexpr double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
constexpr int fixed(double v) { return static_cast<int>(v * 65536 + (v >= 0 ? 0.5 : -0.5)); }
constexpr int yR = fixed(kr * 219 / 255), yG = fixed(kg * 219 / 255), yB = fixed(kb * 219 / 255);
constexpr double cbScale = 224.0 / 255 / (2 * (1 - kb)), crScale = 224.0 / 255 / (2 * (1 - kr));
constexpr int uR = fixed(-kr * cbScale), uG = fixed(-kg * cbScale), uB = fixed(224.0 / 255 / 2);
constexpr int vR = fixed(224.0 / 255 / 2), vG = fixed(-kg * crScale), vB = fixed(-kb * crScale);

inline int red(std::uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }
inline int green(std::uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }
inline int blue(std::uint32_t p) { return static_cast<int>(p & 0xFF); }

// Plain loops over one line, which the compiler turns into vector code.
void lumaLine(const std::uint32_t* in, std::uint8_t* out, int width) noexcept
{
    for (int x = 0; x < width; ++x) {
        const std::uint32_t p = in[x];
        out[x] = static_cast<std::uint8_t>((yR * red(p) + yG * green(p) + yB * blue(p) + (16 << 16) + (1 << 15)) >> 16);
    }
}

void chromaLine(const std::uint32_t* top, const std::uint32_t* bottom, std::uint8_t* u, std::uint8_t* v,
                int chromaWidth) noexcept
{
    for (int x = 0; x < chromaWidth; ++x) {
        const std::uint32_t a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x], d = bottom[2 * x + 1];
        const int r = red(a) + red(b) + red(c) + red(d);
        const int g = green(a) + green(b) + green(c) + green(d);
        const int bl = blue(a) + blue(b) + blue(c) + blue(d);
        // The sums of four pixels: two more bits to shift out.
        u[x] = static_cast<std::uint8_t>((uR * r + uG * g + uB * bl + (128 << 18) + (1 << 17)) >> 18);
        v[x] = static_cast<std::uint8_t>((vR * r + vG * g + vB * bl + (128 << 18) + (1 << 17)) >> 18);
    }
}

} // namespace

void writeBt709(const QImage& picture, AVFrame& frame) noexcept
{
    writeBt709(picture, frame, QRect(0, 0, picture.width(), picture.height()));
}

namespace {

/// `area` grown to even corners (whole 2 × 2 chroma blocks) and kept within both pictures.
QRect evenArea(QRect area, const QImage& picture, const AVFrame& frame) noexcept
{
    const int width = std::min(picture.width(), frame.width) & ~1;
    const int height = std::min(picture.height(), frame.height) & ~1;
    area = area.intersected(QRect(0, 0, width, height));
    if (area.isEmpty())
        return {};
    const int left = area.left() & ~1, top = area.top() & ~1;
    const int right = std::min(width, (area.right() + 2) & ~1), bottom = std::min(height, (area.bottom() + 2) & ~1);
    return QRect(left, top, right - left, bottom - top);
}

} // namespace

void writeBt709(const QImage& picture, AVFrame& frame, QRect area) noexcept
{
    area = evenArea(area, picture, frame);
    if (area.isEmpty())
        return;
    const int x = area.left();
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        const auto* top = reinterpret_cast<const std::uint32_t*>(picture.constScanLine(y)) + x;
        const auto* bottom = reinterpret_cast<const std::uint32_t*>(picture.constScanLine(y + 1)) + x;
        lumaLine(top, frame.data[0] + static_cast<std::ptrdiff_t>(y) * frame.linesize[0] + x, area.width());
        lumaLine(bottom, frame.data[0] + static_cast<std::ptrdiff_t>(y + 1) * frame.linesize[0] + x, area.width());
        chromaLine(top, bottom, frame.data[1] + static_cast<std::ptrdiff_t>(y / 2) * frame.linesize[1] + x / 2,
                   frame.data[2] + static_cast<std::ptrdiff_t>(y / 2) * frame.linesize[2] + x / 2, area.width() / 2);
    }
}

void copyYuv420(const AVFrame& from, AVFrame& to, QRect area) noexcept
{
    area = area.intersected(QRect(0, 0, std::min(from.width, to.width), std::min(from.height, to.height)));
    if (area.isEmpty())
        return;
    const int left = area.left() & ~1, top = area.top() & ~1;
    const int right = std::min(std::min(from.width, to.width), (area.right() + 2) & ~1);
    const int bottom = std::min(std::min(from.height, to.height), (area.bottom() + 2) & ~1);
    for (int plane = 0; plane < 3; ++plane) {
        const int shift = plane == 0 ? 0 : 1;
        const int x = left >> shift, width = (right - left) >> shift;
        for (int y = top >> shift; y < bottom >> shift; ++y)
            std::memcpy(to.data[plane] + static_cast<std::ptrdiff_t>(y) * to.linesize[plane] + x,
                        from.data[plane] + static_cast<std::ptrdiff_t>(y) * from.linesize[plane] + x,
                        static_cast<std::size_t>(width));
    }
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
