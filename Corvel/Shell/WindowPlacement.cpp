#include "Corvel/Shell/WindowPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace corvel::WindowPlacement {

QRect fitted(QSize wanted, QSize minimum, const QRect& available, const std::optional<QRect>& over)
{
    // Below the room kept for the title bar, whether or not a window manager draws one.
    const QRect room(available.left(), available.top() + decorationAllowance, std::max(1, available.width()),
                     std::max(1, available.height() - decorationAllowance));
    // A minimum larger than the screen still wins: the window cannot be smaller.
    const QSize size = wanted.boundedTo(room.size()).expandedTo(minimum);
    QRect client(QPoint(0, 0), size);
    client.moveCenter(over ? over->center() : room.center());
    // Inside the room, the top-left corner last: the title bar stays reachable.
    client.moveRight(std::min(client.right(), room.right()));
    client.moveBottom(std::min(client.bottom(), room.bottom()));
    client.moveLeft(std::max(client.left(), room.left()));
    client.moveTop(std::max(client.top(), room.top()));
    return client;
}

namespace {

QScreen* screenFor(const QWidget* parent)
{
    if (parent && parent->screen())
        return parent->screen();
    if (QScreen* under = QGuiApplication::screenAt(QCursor::pos()))
        return under;
    return QGuiApplication::primaryScreen();
}

} // namespace

void place(QWidget& window, QSize wanted, const QWidget* parent)
{
    QScreen* screen = screenFor(parent);
    if (!screen)
        return;
    if (wanted.isEmpty())
        wanted = window.sizeHint();
    std::optional<QRect> over;
    if (parent && parent->isVisible())
        over = parent->geometry();
    const QRect available = screen->availableGeometry();
    // Content whose least size is larger than a small or scaled screen (1366
    // pixels at scale 2 is 683) is given less rather than run off the screen.
    const QSize room(available.width(), std::max(1, available.height() - decorationAllowance));
    window.ensurePolished();
    const QSize least = window.minimumSizeHint().expandedTo(window.minimumSize());
    if (least.width() > room.width() || least.height() > room.height()) {
        // The layout would set its own least size again when the window shows.
        if (QLayout* layout = window.layout())
            layout->setSizeConstraint(QLayout::SetNoConstraint);
        window.setMinimumSize(least.boundedTo(room));
    }
    window.setGeometry(fitted(wanted, window.minimumSize(), available, over));
}

void keepOnScreen(QWidget& window)
{
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen || window.isMaximized() || window.isFullScreen())
        return;
    const QRect available = screen->availableGeometry();
    const QRect now = window.geometry();
    if (available.contains(now))
        return;
    window.setGeometry(fitted(now.size(), window.minimumSize(), available, now));
}

} // namespace corvel::WindowPlacement
