#pragma once
// The crop frame drawn over a picture: the picture's surroundings of the
// crop darkened (black at 55 %, even-odd), a white 2-point frame and two
// round handles at its top-left and bottom-right corners. A drag inside the
// frame moves it, a drag on a handle resizes it (kept to the lock when one
// is given). It lies over the picture's widget, transparent elsewhere, and
// reports each new crop; the editor owns the crop and hands it back.

#include <QRectF>
#include <QWidget>

#include <optional>

#include "Corvel/Media/CropFrame.h"

namespace corvel {

class CropRectView final : public QWidget {
    Q_OBJECT
public:
    explicit CropRectView(QWidget* parent = nullptr);

    void setCrop(QRectF crop);
    QRectF crop() const noexcept { return crop_; }
    /// Where the picture lies, in this widget's points.
    void setImageRect(QRectF rect);
    QRectF imageRect() const noexcept { return imageRect_; }
    void setLock(std::optional<double> normalizedAspect);

signals:
    /// The user dragged the frame to `crop`.
    void cropEdited(QRectF crop);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRectF crop_{0, 0, 1, 1};
    QRectF imageRect_;
    std::optional<double> lock_;
    CropDrag drag_;
};

} // namespace corvel
