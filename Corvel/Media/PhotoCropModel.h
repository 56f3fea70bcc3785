#pragma once
// The state of the photo crop editor without its widgets: the working image
// (the photo fitted in 4,096 × 4,096 pixels, loaded off the main thread),
// the chosen format and the crop, and the JPEG of the cropped picture.
// Main thread.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QRectF>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

#include "Corvel/Media/CropRatio.h"
#include "CorvelRender/Photos/PhotoAsset.h"

namespace corvel {

class PhotoCropModel final : public QObject {
    Q_OBJECT
public:
    static constexpr int jpegQuality = 92;

    explicit PhotoCropModel(QObject* parent = nullptr);
    ~PhotoCropModel() override;

    /// Asks the library for the working image, then starts from the
    /// format's first crop. An item without an image leaves `image` empty.
    QCoro::Task<> load(PhotoAsset asset);

    const std::optional<QImage>& image() const noexcept { return image_; }
    /// Tests and the editor's loading hand the image in here.
    void setImage(std::optional<QImage> image);
    CropRatio ratio() const noexcept { return ratio_; }
    /// Another format replaces the crop by its first crop.
    void setRatio(CropRatio ratio);
    QRectF crop() const noexcept { return crop_; }
    void setCrop(QRectF crop);

    /// The image's width ÷ height; 1 without an image.
    double imageAspect() const noexcept;
    /// The crop frame's lock: nothing for "Libre".
    std::optional<double> normalizedAspect() const noexcept;
    void resetCrop();
    bool canSave() const noexcept { return image_.has_value(); }

    /// The JPEG of the cropped image, or nothing when it cannot be made.
    std::optional<QByteArray> renderJPEG() const;

    /// The crop in pixels of a `width` × `height` image, widened to whole
    /// pixels (never narrowed) and kept inside the image.
    static QRect pixelRect(const QRectF& crop, int width, int height) noexcept;
    /// That part of `image` as a JPEG at quality 92; only its pixels, no metadata.
    static std::optional<QByteArray> renderJPEG(const QImage& image, const QRectF& crop);

signals:
    void imageChanged();
    void ratioChanged();
    void cropChanged();

private:
    std::optional<QImage> image_;
    CropRatio ratio_ = CropRatio::original;
    QRectF crop_{0, 0, 1, 1};
};

} // namespace corvel
