/*
 * Paints the crop frame and turns left-button drags into new crops. Mouse events feed CropDrag,
 * and its result is stored in crop_ and then reported by cropEdited. An owner may hand the same
 * crop back, since setCrop stops at an equal value. Painting and hit testing share crop_ and
 * imageRect_, so the handles respond where they are drawn.
 */
#include "Corvel/Media/CropRectView.h"

#include <QMouseEvent>
#include <QPainter>

namespace corvel {

CropRectView::CropRectView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cropFrame"));
    setAccessibleName(QStringLiteral("Cadre de recadrage"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void CropRectView::setCrop(QRectF crop)
{
    if (crop == crop_)
        return;
    crop_ = crop;
    update();
}

void CropRectView::setImageRect(QRectF rect)
{
    if (rect == imageRect_)
        return;
    imageRect_ = rect;
    update();
}

// No repaint is needed: the lock is read at the next mouse move and leaves the present frame as it
// is.
void CropRectView::setLock(std::optional<double> normalizedAspect) { lock_ = normalizedAspect; }

void CropRectView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(CropFrame::dimPath(crop_, imageRect_), QColor(0, 0, 0, qRound(255 * CropFrame::dimOpacity)));
    const QRectF frame = CropFrame::viewRect(crop_, imageRect_);
    // The 2-point border lies inside the frame's edge.
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame.adjusted(1, 1, -1, -1));
    const double r = CropFrame::handleDiameter / 2;
    painter.setPen(QPen(QColor(142, 142, 147), 1));
    painter.setBrush(Qt::white);
    // Half of the 1-point outline falls outside the ellipse, so 7.5 + 0.5 gives the 8-point radius
    // that hitTest uses.
    for (const QPointF centre : {frame.topLeft(), frame.bottomRight()})
        painter.drawEllipse(centre, r - 0.5, r - 0.5);
}

void CropRectView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || imageRect_.isEmpty()) {
        event->ignore();
        return;
    }
    drag_.press(crop_, imageRect_, event->position());
}

void CropRectView::mouseMoveEvent(QMouseEvent* event)
{
    if (const auto next = drag_.move(crop_, imageRect_, event->position(), lock_)) {
        // Stored before the signal, so a slot that reads crop() sees the new value.
        setCrop(*next);
        emit cropEdited(*next);
    }
}

void CropRectView::mouseReleaseEvent(QMouseEvent*) { drag_.release(); }

} // namespace corvel
