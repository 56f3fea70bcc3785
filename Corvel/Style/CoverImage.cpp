/*
 * Turns a picture into JPEG bytes small enough to store. The two coroutines hand the reading to a
 * worker, which decodes near the target size and passes the image to downscaledJPEGData for any
 * scaling left and the encoding. One size rule serves both steps, so a picture already reduced
 * while decoding is not scaled again. A failed read travels as a null image and ends as an empty
 * array.
 */
#include "Corvel/Style/CoverImage.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>

#include "CorvelQt/OffMainThread.h"

namespace corvel {

QSize downscaledSize(QSize original, int longestSide)
{
    const int longest = std::max(original.width(), original.height());
    if (original.isEmpty() || longestSide <= 0 || longest <= longestSide)
        return original;
    const double scale = double(longestSide) / longest;
    // 4000 x 3000 limited to 1400 gives a scale of 0.35 and 1400 x 1050. The floor of 1 is for
    // thin strips: 10000 x 10 limited to 256 would round its height, 0.256, to 0.
    return {std::max(1, int(std::lround(original.width() * scale))),
            std::max(1, int(std::lround(original.height() * scale)))};
}

QByteArray downscaledJPEGData(const QImage& image, int longestSide)
{
    if (image.isNull())
        return {};
    const QSize target = downscaledSize(image.size(), longestSide);
    const QImage scaled = target == image.size()
                              ? image
                              : image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no alpha: flatten onto white rather than black.
    QImage opaque = scaled;
    if (scaled.hasAlphaChannel()) {
        opaque = QImage(scaled.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QImage source = scaled.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < opaque.height(); ++y) {
            auto* out = reinterpret_cast<QRgb*>(opaque.scanLine(y));
            const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
            for (int x = 0; x < opaque.width(); ++x) {
                const int a = qAlpha(in[x]);
                // Premultiplied channels already carry their alpha, so laying them over white only
                // adds what shows through: half-transparent red, stored as (128, 0, 0) with alpha
                // 128, becomes (255, 127, 127).
                out[x] = qRgb(qRed(in[x]) + (255 - a), qGreen(in[x]) + (255 - a), qBlue(in[x]) + (255 - a));
            }
        }
    }
    if (!opaque.save(&buffer, "JPEG", coverJPEGQuality))
        return {};
    return bytes;
}

namespace {

// Decodes at the target size where the format allows it (JPEG scales while
// decoding), so a huge photo never sits in memory at full size.
QImage readScaled(QImageReader& reader, int longestSide)
{
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // A format that cannot tell its size before decoding is read whole and scaled afterwards by
    // downscaledJPEGData. The size is that of the picture before it is turned upright; a quarter
    // turn leaves its longest side the same.
    if (size.isValid()) {
        const QSize target = downscaledSize(size, longestSide);
        if (target != size)
            reader.setScaledSize(target);
    }
    return reader.read();
}

} // namespace

QCoro::Task<QByteArray> downscaledJPEGDataFromFile(QString path, int longestSide)
{
    auto future = offMainThread([path = std::move(path), longestSide] {
        QImageReader reader(path);
        return downscaledJPEGData(readScaled(reader, longestSide), longestSide);
    });
    auto outcome = co_await future;
    co_return outcome.value.value_or(QByteArray());
}

QCoro::Task<QByteArray> downscaledJPEGDataFromBytes(QByteArray encoded, int longestSide)
{
    // Mutable, because QBuffer takes a pointer to a byte array it may change.
    auto future = offMainThread([encoded = std::move(encoded), longestSide]() mutable {
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        return downscaledJPEGData(readScaled(reader, longestSide), longestSide);
    });
    auto outcome = co_await future;
    co_return outcome.value.value_or(QByteArray());
}

} // namespace corvel
