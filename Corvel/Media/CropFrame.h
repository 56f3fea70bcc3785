#pragma once
// The geometry of the crop frame that both editors draw over their picture:
// the crop in view points, the dimmed area around it, and the user's drags
// (a move of the whole frame, or one of its two corner handles). The image
// rectangle is where the picture is drawn, in view points; crops are
// normalised (see CropRatio.h) and stay within the unit square after every
// change made here. Pure; any thread.

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace corvel {

namespace CropFrame {

inline constexpr double minimumSide = 0.05;    ///< normalised
inline constexpr double handleDiameter = 16;   ///< points
inline constexpr double dragThreshold = 10;    ///< points before a drag starts
inline constexpr double dimOpacity = 0.55;

/// The picture of `picture` points fitted in `canvas` and centred; the
/// whole canvas when the picture has no size.
QRectF fittedRect(QSizeF picture, QSizeF canvas) noexcept;

/// The crop in view points.
QRectF viewRect(const QRectF& crop, const QRectF& imageRect) noexcept;

/// The crop at the start of a move, shifted by the whole translation so far
/// (points) and kept inside the picture; its size never changes.
QRectF moved(const QRectF& dragStart, QPointF translation, const QRectF& imageRect) noexcept;

/// The crop with its bottom-right corner under the pointer (view points),
/// its top-left corner fixed; `lock` is normalised width ÷ height.
QRectF resizedFromBottomRight(const QRectF& crop, QPointF pointer, const QRectF& imageRect,
                              std::optional<double> lock) noexcept;
/// The crop with its top-left corner under the pointer, its bottom-right fixed.
QRectF resizedFromTopLeft(const QRectF& crop, QPointF pointer, const QRectF& imageRect,
                          std::optional<double> lock) noexcept;

/// The image rectangle followed by the crop's: filled by the even-odd rule
/// it darkens the picture around the crop.
QPainterPath dimPath(const QRectF& crop, const QRectF& imageRect);

} // namespace CropFrame

/// One pointer gesture on the frame, from press to release. A press on a
/// handle resizes (the handles win over the frame beneath them), a press
/// inside the frame moves it; either starts once the pointer has gone 10
/// points. Each change is computed from the state at the press and the
/// pointer's position, never by adding steps.
class CropDrag {
public:
    enum class Target { none, frame, topLeft, bottomRight };

    /// What lies under `point` for this crop.
    static Target hitTest(const QRectF& crop, const QRectF& imageRect, QPointF point) noexcept;

    void press(const QRectF& crop, const QRectF& imageRect, QPointF point) noexcept;
    /// The new crop for the pointer at `point`, or nothing while no drag
    /// runs or it has not gone past the threshold.
    std::optional<QRectF> move(const QRectF& crop, const QRectF& imageRect, QPointF point,
                               std::optional<double> lock) noexcept;
    void release() noexcept;

    Target target() const noexcept { return target_; }
    /// The crop when the current move of the frame began.
    std::optional<QRectF> dragStart() const noexcept { return dragStart_; }

private:
    Target target_ = Target::none;
    QPointF pressPoint_;
    bool started_ = false;
    std::optional<QRectF> dragStart_;
};

} // namespace corvel
