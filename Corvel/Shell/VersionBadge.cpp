#include "Corvel/Shell/VersionBadge.h"

#include <QEvent>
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
    adjustSize();
    if (parent)
        parent->installEventFilter(this);
    place();
    raise();
}

QString VersionBadge::badgeText() { return QStringLiteral("ALPHA ") + QString::fromStdString(AppInfo::versionString()); }

void VersionBadge::place()
{
    if (!parentWidget())
        return;
    adjustSize();
    move(8, parentWidget()->height() - height() - 8);
    raise();
}

void VersionBadge::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.4f);
    QPainterPath capsule;
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, fill);
    painter.end();
    QLabel::paintEvent(event);
}

bool VersionBadge::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded))
        place();
    return QLabel::eventFilter(watched, event);
}

} // namespace corvel
