/*
 * Lays a child widget over its whole window and fades it in and out. coverWindow() installs the
 * event filter and takes the window's size, enter() shows the overlay, and fadeOut() ends its
 * life. Later window resizes arrive through the filter, change the geometry and so reach place()
 * by way of resizeEvent(). The window given to coverWindow() must be the parent, since the filter
 * follows parentWidget() alone.
 */
#include "Corvel/Style/FullWindowOverlay.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QToolButton>

#include "Corvel/Style/Icons.h"

namespace corvel {

namespace {
constexpr int fadeMilliseconds = 180;
} // namespace

QToolButton* makeExitFullscreenButton(QWidget* parent)
{
    auto* exit = new QToolButton(parent);
    exit->setObjectName(QStringLiteral("exitFullscreenButton"));
    exit->setIcon(Icons::named("arrow.down.right.and.arrow.up.left"));
    exit->setIconSize(QSize(20, 20));
    exit->setFixedSize(40, 40);
    exit->setToolTip(QStringLiteral("Quitter le plein écran"));
    exit->setAccessibleName(exit->toolTip());
    exit->setCursor(Qt::PointingHandCursor);
    // The radius of 20 is half the fixed side of 40, which makes the button round; change both
    // together.
    exit->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid rgba(0,0,0,0.12); border-radius: 20px;"
                                       " background: rgba(246,246,246,0.92); }"));
    return exit;
}

void fadeOverlay(QWidget* overlay, double from, double to, bool thenDelete)
{
    auto* effect = new QGraphicsOpacityEffect(overlay);
    effect->setOpacity(from);
    overlay->setGraphicsEffect(effect);
    // The animation is a child of the overlay, so it goes too if the overlay is deleted in
    // mid-fade; the connection below has the overlay as its context for the same reason.
    auto* animation = new QPropertyAnimation(effect, "opacity", overlay);
    animation->setDuration(fadeMilliseconds);
    animation->setStartValue(from);
    animation->setEndValue(to);
    QObject::connect(animation, &QPropertyAnimation::finished, overlay, [overlay, thenDelete] {
        if (thenDelete) {
            // Deferred, because this runs inside a signal sent by the overlay's own child.
            overlay->deleteLater();
            return;
        }
        // Drawn straight again once shown: the effect would repaint through an off-screen picture.
        overlay->setGraphicsEffect(nullptr);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void FullWindowOverlay::coverWindow(QWidget* window)
{
    window->installEventFilter(this);
    setGeometry(window->rect());
}

void FullWindowOverlay::enter()
{
    show();
    raise();
    setFocus();
    fadeOverlay(this, 0, 1, false);
}

void FullWindowOverlay::fadeOut()
{
    setEnabled(false);
    fadeOverlay(this, 1, 0, true);
}

void FullWindowOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

bool FullWindowOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

} // namespace corvel
