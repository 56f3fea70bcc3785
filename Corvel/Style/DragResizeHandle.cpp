/*
 * Turns mouse presses, moves and releases into drag signals and paints the capsule. The press
 * position governs the rest: while it is empty, moves and releases are ignored. A left press sets
 * it and zeroes the counters, moves are measured from it, and the release clears it before the end
 * is signalled, so a listener then sees isDragging() false.
 */
#include "Corvel/Style/DragResizeHandle.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "Corvel/Style/Style.h"

namespace corvel {

DragResizeHandle::DragResizeHandle(QWidget* parent) : DragResizeHandle(Look{}, parent) {}

DragResizeHandle::DragResizeHandle(Look look, QWidget* parent) : QWidget(parent), look_(look)
{
    setFixedHeight(static_cast<int>(std::lround(capsuleHeight + 2 * look_.padding)));
    setCursor(Qt::SizeVerCursor);
}

QSize DragResizeHandle::sizeHint() const
{
    return {static_cast<int>(std::ceil(look_.capsuleWidth)), static_cast<int>(std::lround(capsuleHeight + 2 * look_.padding))};
}

void DragResizeHandle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Style::secondaryColor(palette());
    fill.setAlphaF(static_cast<float>(look_.opacity));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // The capsule shifts by at most follow either way: with 6, a translation of 20 moves it 6
    // down. follow must not be negative, as std::clamp needs its bounds in order.
    const double shift = dragging_ ? std::clamp(translation_, -look_.follow, look_.follow) : 0;
    p.drawRoundedRect(QRectF((width() - look_.capsuleWidth) / 2.0, look_.padding + shift, look_.capsuleWidth, capsuleHeight),
                      capsuleHeight / 2, capsuleHeight / 2);
}

void DragResizeHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressAt_ = event->globalPosition();
    dragging_ = false;
    distance_ = translation_ = reported_ = 0;
}

void DragResizeHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressAt_)
        return;
    const QPointF d = event->globalPosition() - *pressAt_;
    distance_ = std::max(distance_, std::hypot(d.x(), d.y()));
    if (!dragging_ && distance_ < minimumDistance)
        return;
    dragging_ = true;
    translation_ = d.y();
    emit dragged(translation_);
    // Translations of 12, 15 and 14 give steps of 12, 3 and -1. The first includes the points
    // spent reaching the minimum distance, so the steps add up to the translation; a purely
    // sideways move sends none.
    if (const double step = translation_ - reported_; step != 0) {
        reported_ = translation_;
        emit delta(step);
    }
    if (look_.follow > 0)
        update();
}

void DragResizeHandle::mouseReleaseEvent(QMouseEvent* event)
{
    if (!pressAt_ || event->button() != Qt::LeftButton)
        return;
    const QPointF d = event->globalPosition() - *pressAt_;
    // The release position counts as well, so a pointer that jumped 10 points with no move in
    // between still ends as a drag, without a dragged signal before it.
    distance_ = std::max(distance_, std::hypot(d.x(), d.y()));
    const bool wasDragging = dragging_ || distance_ >= minimumDistance;
    pressAt_.reset();
    dragging_ = false;
    reported_ = 0;
    if (look_.follow > 0)
        update();
    if (wasDragging)
        emit ended(d.y(), distance_);
}

} // namespace corvel
