/*
 * Converts between normalised crops and view points, and turns a pointer gesture into a new crop.
 * The free functions hold no state: fittedRect places the picture, viewRect maps a crop onto it,
 * and moved and the two resize functions bring pointer positions back into normalised units.
 * CropDrag adds the state of one gesture: press picks the target through hitTest, move waits for
 * the threshold and then calls one of those functions, and release clears the state. Without a
 * press that hit something, move yields nothing.
 */
#include "Corvel/Media/CropFrame.h"

#include <algorithm>
#include <cmath>

namespace corvel {

namespace CropFrame {

QRectF fittedRect(QSizeF picture, QSizeF canvas) noexcept
{
    const double w = picture.width();
    const double h = picture.height();
    // Written as a negated comparison so that a NaN side lands here along with zero and negative
    // ones; the divisions below then have positive divisors.
    if (!(w > 0) || !(h > 0))
        return QRectF(QPointF(0, 0), canvas);
    // The smaller scale lets both sides fit. A 4000 × 3000 picture in a 620 × 380 canvas gets
    // min(0.155, 0.1267), so it is about 506.7 × 380 with 56.7 points free at the left and right.
    const double s = std::min(canvas.width() / w, canvas.height() / h);
    return QRectF((canvas.width() - w * s) / 2, (canvas.height() - h * s) / 2, w * s, h * s);
}

QRectF viewRect(const QRectF& crop, const QRectF& imageRect) noexcept
{
    return QRectF(imageRect.x() + crop.x() * imageRect.width(), imageRect.y() + crop.y() * imageRect.height(),
                  crop.width() * imageRect.width(), crop.height() * imageRect.height());
}

QRectF moved(const QRectF& dragStart, QPointF translation, const QRectF& imageRect) noexcept
{
    auto origin = [](double start, double shift, double extent, double size) {
        const double step = extent > 0 ? shift / extent : 0;
        // The upper bound depends on the size, so the far edge stops at 1. With start 0.5, size
        // 0.4 and a shift of 100 points over 500, 0.7 is cut to 0.6.
        return std::min(1 - size, std::max(0.0, start + step));
    };
    return QRectF(origin(dragStart.x(), translation.x(), imageRect.width(), dragStart.width()),
                  origin(dragStart.y(), translation.y(), imageRect.height(), dragStart.height()), dragStart.width(),
                  dragStart.height());
}

namespace {

QPointF normalised(QPointF pointer, const QRectF& imageRect) noexcept
{
    // A pointer beyond the picture counts as lying on its nearest edge, and a picture without
    // extent gives 0 instead of a division by zero.
    auto unit = [](double offset, double extent) {
        return extent > 0 ? std::clamp(offset / extent, 0.0, 1.0) : 0.0;
    };
    return QPointF(unit(pointer.x() - imageRect.x(), imageRect.width()),
                   unit(pointer.y() - imageRect.y(), imageRect.height()));
}

} // namespace

QRectF resizedFromBottomRight(const QRectF& crop, QPointF pointer, const QRectF& imageRect,
                              std::optional<double> lock) noexcept
{
    const QPointF q = normalised(pointer, imageRect);
    const double minX = crop.x();
    const double minY = crop.y();
    double width = 0;
    double height = 0;
    if (!lock || !(*lock > 0)) {
        // The room left in the picture is applied last and wins over the minimum: with minX 0.97
        // the width is 0.03, not 0.05.
        width = std::min(std::max(q.x() - minX, minimumSide), 1 - minX);
        height = std::min(std::max(q.y() - minY, minimumSide), 1 - minY);
    } else {
        const double a = *lock;
        // Under a lock only the pointer's x counts, and the height follows from it. From (0.2,
        // 0.5) with lock 0.5 and q.x 0.6 the size is 0.4 × 0.8; that passes the bottom, so it
        // becomes 0.25 × 0.5.
        width = std::max(q.x() - minX, minimumSide);
        height = width / a;
        if (minY + height > 1) {
            height = 1 - minY;
            width = height * a;
        }
        // This step can only shrink the height further, so the bottom limit enforced just before
        // still holds.
        if (minX + width > 1) {
            width = 1 - minX;
            height = width / a;
        }
    }
    return QRectF(minX, minY, width, height);
}

QRectF resizedFromTopLeft(const QRectF& crop, QPointF pointer, const QRectF& imageRect,
                          std::optional<double> lock) noexcept
{
    const QPointF q = normalised(pointer, imageRect);
    const double maxX = crop.x() + crop.width();
    const double maxY = crop.y() + crop.height();
    double width = 0;
    double height = 0;
    if (!lock || !(*lock > 0)) {
        // The far corner is fixed, so the room towards the picture's origin is maxX itself, and
        // maxY for the height.
        width = std::min(std::max(maxX - q.x(), minimumSide), maxX);
        height = std::min(std::max(maxY - q.y(), minimumSide), maxY);
    } else {
        const double a = *lock;
        width = std::max(maxX - q.x(), minimumSide);
        if (width / a > maxY)
            width = maxY * a;
        if (width > maxX) {
            width = maxX;
            height = maxX / a;
        } else {
            // When the width was set to maxY * a, dividing by a again may land a rounding step
            // above maxY; the minimum keeps the top edge from going below 0.
            height = std::min(maxY, width / a);
        }
    }
    return QRectF(maxX - width, maxY - height, width, height);
}

QPainterPath dimPath(const QRectF& crop, const QRectF& imageRect)
{
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(imageRect);
    path.addRect(viewRect(crop, imageRect));
    return path;
}

} // namespace CropFrame

CropDrag::Target CropDrag::hitTest(const QRectF& crop, const QRectF& imageRect, QPointF point) noexcept
{
    // Hits are tested in view points, so the handles keep the same size under the pointer at any
    // picture scale.
    const QRectF view = CropFrame::viewRect(crop, imageRect);
    const double radius = CropFrame::handleDiameter / 2;
    auto onHandle = [&](QPointF centre) {
        const QPointF d = point - centre;
        return d.x() * d.x() + d.y() * d.y() <= radius * radius;
    };
    // The bottom-right handle is drawn last, so it takes the pointer first.
    if (onHandle(view.bottomRight()))
        return Target::bottomRight;
    if (onHandle(view.topLeft()))
        return Target::topLeft;
    if (view.contains(point))
        return Target::frame;
    return Target::none;
}

void CropDrag::press(const QRectF& crop, const QRectF& imageRect, QPointF point) noexcept
{
    target_ = hitTest(crop, imageRect, point);
    pressPoint_ = point;
    started_ = false;
    dragStart_.reset();
}

std::optional<QRectF> CropDrag::move(const QRectF& crop, const QRectF& imageRect, QPointF point,
                                     std::optional<double> lock) noexcept
{
    if (target_ == Target::none)
        return std::nullopt;
    if (!started_) {
        const QPointF d = point - pressPoint_;
        // A shift of (6, 8) is exactly 10 points and starts the drag. The threshold is tested only
        // until then, so the pointer may later return close to the press point and still edit.
        if (std::hypot(d.x(), d.y()) < CropFrame::dragThreshold)
            return std::nullopt;
        started_ = true;
    }
    switch (target_) {
    case Target::frame:
        // Callers pass the current crop, which already contains earlier steps. Since the
        // translation is measured from the press, it has to be added to the crop saved here, or
        // the shifts would pile up.
        if (!dragStart_)
            dragStart_ = crop;
        return CropFrame::moved(*dragStart_, point - pressPoint_, imageRect);
    // The resizes can work from the current crop: they take only the opposite corner from it, and
    // that corner stays where it is during the drag.
    case Target::topLeft: return CropFrame::resizedFromTopLeft(crop, point, imageRect, lock);
    case Target::bottomRight: return CropFrame::resizedFromBottomRight(crop, point, imageRect, lock);
    case Target::none: break;
    }
    return std::nullopt;
}

void CropDrag::release() noexcept
{
    target_ = Target::none;
    started_ = false;
    dragStart_.reset();
}

} // namespace corvel
