/*
 * Holds the photo, format and crop of the sheet and renders the crop as a JPEG. load fetches the
 * image and hands it to setImage; a new image or format recomputes the crop and drops the user's
 * frame, while setCrop takes an edited one. Setters store their value before they emit, so slots
 * can read it back. The static renderJPEG works on its arguments alone and can run off the main
 * thread.
 */
#include "Corvel/Media/PhotoCropModel.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "CorvelRender/Photos/PhotoLibraryService.h"

namespace corvel {

PhotoCropModel::PhotoCropModel(QObject* parent) : QObject(parent) {}
PhotoCropModel::~PhotoCropModel() = default;

QCoro::Task<> PhotoCropModel::load(PhotoAsset asset)
{
    // The model may be deleted while the coroutine is suspended, so after the co_await no member
    // is touched until this pointer has been checked.
    QPointer<PhotoCropModel> self(this);
    auto loading = PhotoLibraryService::editingImage(std::move(asset));
    std::optional<QImage> image = co_await loading;
    if (!self)
        co_return; // the sheet closed meanwhile
    setImage(std::move(image));
}

void PhotoCropModel::setImage(std::optional<QImage> image)
{
    if (image && image->isNull())
        image.reset();
    image_ = std::move(image);
    // Emitted separately because resetCrop stays silent when the crop comes out equal. Slots run
    // here with the new image but still the previous crop.
    emit imageChanged();
    resetCrop();
}

void PhotoCropModel::setRatio(CropRatio ratio)
{
    if (ratio == ratio_)
        return;
    ratio_ = ratio;
    emit ratioChanged();
    resetCrop();
}

void PhotoCropModel::setCrop(QRectF crop)
{
    if (crop == crop_)
        return;
    crop_ = crop;
    emit cropChanged();
}

double PhotoCropModel::imageAspect() const noexcept
{
    if (!image_ || image_->height() <= 0)
        return 1;
    // The cast prevents integer division, which would turn 4000 / 3000 into 1.
    return static_cast<double>(image_->width()) / image_->height();
}

std::optional<double> PhotoCropModel::normalizedAspect() const noexcept
{
    // The namespace is required: inside the class the member of the same name hides the free
    // function.
    return corvel::normalizedAspect(ratio_, imageAspect());
}

void PhotoCropModel::resetCrop() { setCrop(firstCrop(normalizedAspect())); }

std::optional<QByteArray> PhotoCropModel::renderJPEG() const
{
    if (!image_)
        return std::nullopt;
    return renderJPEG(*image_, crop_);
}

QRect PhotoCropModel::pixelRect(const QRectF& crop, int width, int height) noexcept
{
    // The smallest whole-pixel rectangle that contains the crop; a hair of
    // rounding noise (0.5 × 4096 computed as 2048.0000001) does not widen it.
    constexpr double noise = 1e-9;
    // For a crop of (0.1, 0.25, 0.5, 0.5) on 1001 × 600 pixels, left is floor(100.1) = 100 and
    // right is ceil(600.6) = 601, so the result is 501 × 300 pixels at (100, 150).
    const double left = std::floor(crop.x() * width + noise);
    const double top = std::floor(crop.y() * height + noise);
    const double right = std::ceil((crop.x() + crop.width()) * width - noise);
    const double bottom = std::ceil((crop.y() + crop.height()) * height - noise);
    const int x0 = std::clamp(static_cast<int>(left), 0, width);
    const int y0 = std::clamp(static_cast<int>(top), 0, height);
    const int x1 = std::clamp(static_cast<int>(right), 0, width);
    const int y1 = std::clamp(static_cast<int>(bottom), 0, height);
    // Edges that meet or cross after clamping give a zero side, which renderJPEG rejects as empty.
    return QRect(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
}

std::optional<QByteArray> PhotoCropModel::renderJPEG(const QImage& image, const QRectF& crop)
{
    if (image.isNull())
        return std::nullopt;
    const QRect pixels = pixelRect(crop, image.width(), image.height());
    if (pixels.isEmpty())
        return std::nullopt;
    // The format has to match the one named for the bare picture below, which reads these bytes as
    // they are.
    const QImage cut = image.copy(pixels).convertToFormat(QImage::Format_RGB32);
    if (cut.isNull())
        return std::nullopt;
    // A picture over the bare pixels carries none of the photo's texts
    // (which the writer would copy into comments); copied to own them.
    const QImage bare =
        QImage(cut.constBits(), cut.width(), cut.height(), cut.bytesPerLine(), QImage::Format_RGB32).copy();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(jpegQuality);
    if (!writer.write(bare))
        return std::nullopt;
    return bytes;
}

} // namespace corvel
