/*
 * Paints the trim bar and turns mouse input into new times. Painting and mouse handling both build
 * a `TrimBarModel` from the widget's present size and duration, so a press is tested against the
 * same marks that are drawn. A left press picks the target, then it and the moves that follow go
 * through `apply`, which stores the new times, repaints and emits `timesEdited`. The setters the
 * owner calls only store and repaint; they emit nothing, so handing times back cannot start a
 * loop.
 */
#include "Corvel/Media/TrimBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "Corvel/Style/Style.h"

namespace corvel {

namespace {
// The system yellow.
const QColor yellow(255, 204, 0);
}

TrimBar::TrimBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("trimBar"));
    setAccessibleName(QStringLiteral("Barre de découpe"));
    setFixedHeight(50);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize TrimBar::sizeHint() const { return QSize(400, 50); }

// Built anew on each call, so a resize leaves nothing stale; slot count, handle width and smallest
// gap keep the model's defaults.
TrimBarModel TrimBar::model() const
{
    TrimBarModel m;
    m.duration = duration_;
    m.width = width();
    m.height = height();
    return m;
}

void TrimBar::setDuration(double seconds)
{
    if (seconds == duration_)
        return;
    duration_ = seconds;
    update();
}

void TrimBar::setTimes(const TrimTimes& times)
{
    if (times == times_)
        return;
    times_ = times;
    update();
}

void TrimBar::setThumbnails(std::vector<QImage> thumbnails)
{
    thumbnails_ = std::move(thumbnails);
    update();
}

void TrimBar::paintEvent(QPaintEvent*)
{
    const TrimBarModel rules = model();
    const TrimBarLayout marks = rules.layout(times_);
    const double w = width();
    const double h = height();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, w, h), 8, 8);
    painter.setClipPath(outline);

    QColor placeholder = Style::secondaryColor(palette());
    placeholder.setAlphaF(0.18f);
    for (std::size_t i = 0; i < marks.slotRects.size(); ++i) {
        const QRectF slot = marks.slotRects[i];
        if (i < thumbnails_.size() && !thumbnails_[i].isNull()) {
            // Aspect fill: the frame covers its slot and what overflows is cut.
            const QImage& frame = thumbnails_[i];
            // For a 40 × 50 slot, a 160 × 90 frame becomes about 89 × 50, centred, with some 24
            // points cut off on either side.
            const QSizeF covered = QSizeF(frame.size()).scaled(slot.size(), Qt::KeepAspectRatioByExpanding);
            const QRectF target(slot.center().x() - covered.width() / 2, slot.center().y() - covered.height() / 2,
                                covered.width(), covered.height());
            painter.save();
            // Intersecting keeps the rounded outline in force; replacing the clip would let the
            // outer frames paint over the corners.
            painter.setClipRect(slot, Qt::IntersectClip);
            painter.drawImage(target, frame);
            painter.restore();
        } else {
            painter.fillRect(slot, placeholder);
        }
    }
    const QColor shade(0, 0, 0, qRound(255 * 0.45));
    painter.fillRect(QRectF(0, 0, marks.leftShadeWidth, h), shade);
    painter.fillRect(QRectF(marks.rightShadeX, 0, marks.rightShadeWidth, h), shade);

    const double keptWidth = std::max(marks.endX - marks.startX, 0.0);
    if (keptWidth > 0) {
        painter.setPen(QPen(yellow, 3));
        painter.setBrush(Qt::NoBrush);
        // The 3-point pen is centred on its path, so an inset of 1.5 puts the stroke's outer edge
        // on the kept part's edge, and 6.5 + 1.5 gives the outline's radius of 8.
        painter.drawRoundedRect(QRectF(marks.startX + 1.5, 1.5, std::max(keptWidth - 3, 0.0), h - 3), 6.5, 6.5);
    }

    // The playhead: a white line with a faint shadow.
    const double lineHeight = std::max(h - 8, 0.0);
    const QRectF line(marks.playheadX, (h - lineHeight) / 2, 2, lineHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, qRound(255 * 0.4)));
    painter.drawRoundedRect(line.adjusted(-1, -1, 1, 1), 2, 2);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(line, 1, 1);

    // Relies on the pen still being off from the playhead; otherwise body and grip would get an
    // outline.
    auto handle = [&](double x) {
        const QRectF body(x, 0, rules.handleWidth, h);
        painter.setBrush(yellow);
        painter.drawRoundedRect(body, 6, 6);
        const double gripHeight = std::min(h * 0.5, 16.0);
        painter.setBrush(QColor(0, 0, 0, qRound(255 * 0.35)));
        painter.drawRoundedRect(QRectF(body.center().x() - 1.25, (h - gripHeight) / 2, 2.5, gripHeight), 1.5, 1.5);
    };
    handle(marks.startHandleX);
    handle(marks.endHandleX);
}

void TrimBar::apply(double x)
{
    const TrimTimes next = model().dragged(target_, x, times_);
    if (next == times_)
        return;
    // Stored before the signal, so a listener that returns the same times through `setTimes` stops
    // at its equality check.
    times_ = next;
    update();
    emit timesEdited(next);
}

void TrimBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const double x = event->position().x();
    // Chosen once per press and kept for the whole drag, so the pointer may leave the handle or
    // cross the other one without switching target.
    target_ = model().hitTest(x, times_);
    dragging_ = true;
    apply(x);
}

void TrimBar::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_)
        apply(event->position().x());
}

void TrimBar::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

} // namespace corvel
