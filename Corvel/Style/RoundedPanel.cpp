/*
 * Paints a rounded rectangle behind a widget's children, with an optional one pixel outline.
 * Without a fill of its own, the colour is derived from the palette at each paint, so it follows a
 * palette change.
 */
#include "Corvel/Style/RoundedPanel.h"

#include <QPainter>
#include <QPainterPath>

namespace corvel {

RoundedPanel::RoundedPanel(double radius, QWidget* parent) : QWidget(parent), radius_(radius) {}

void RoundedPanel::setFill(std::optional<QColor> fill, std::optional<QColor> stroke)
{
    fill_ = fill;
    stroke_ = stroke;
    update();
}

void RoundedPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, as the pen is centred on the path: at a width of 100 the path
    // runs from 0.5 to 99.5 and its outline covers 0 to 100, unclipped.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, radius_, radius_);
    p.fillPath(path, fill_.value_or(secondaryBackground(palette())));
    if (stroke_) {
        p.setPen(QPen(*stroke_, 1));
        p.drawPath(path);
    }
}

QColor secondaryBackground(const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Window);
    // A step darker than the window on a light background, lighter on a dark one.
    return window.lightnessF() > 0.5 ? window.darker(106) : window.lighter(125);
}

} // namespace corvel
