/*
 * Paints a translucent rounded capsule, then lets QLabel draw the version text over it. The
 * constructor fixes the text, colours and margins, so painting only reads them and the current
 * palette.
 */
#include "Corvel/Shell/VersionBadge.h"

#include <QPainter>
#include <QPainterPath>

#include "Corvel/Shell/AppInfo.h"
#include "Corvel/Style/Style.h"

namespace corvel {

VersionBadge::VersionBadge(QWidget* parent) : QLabel(badgeText(), parent)
{
    setObjectName(QStringLiteral("versionBadge"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFont(Style::systemFont(10, QFont::DemiBold));
    QColor red(255, 59, 48);
    red.setAlphaF(0.6f);
    Style::setTextColor(*this, red);
    setContentsMargins(6, 2, 6, 2);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString VersionBadge::badgeText() { return QStringLiteral("ALPHA ") + QString::fromStdString(AppInfo::versionString()); }

void VersionBadge::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.4f);
    QPainterPath capsule;
    // The half-pixel inset keeps the antialiased edge inside the widget. A 60 by 20 badge gives 59
    // by 19, and a radius of 9.5 makes both ends half circles.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, fill);
    // QLabel opens its own painter on this widget, and two cannot be active at once.
    painter.end();
    QLabel::paintEvent(event);
}

} // namespace corvel
