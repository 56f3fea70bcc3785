/*
 * Filters the map's events before the map sees them and holds back wheel turns meant for the page.
 * A press sets a flag and the pointer leaving clears it; a wheel event passes if the flag is set
 * or Ctrl is held. Other events go on to the map untouched.
 */
#include "Corvel/MapWidget/MapWheelGuard.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

namespace corvel {

// The map is the parent of both the guard and the hint, so neither outlives it.
MapWheelGuard::MapWheelGuard(QWidget& map)
    : QObject(&map), map_(map),
      hint_(new QLabel(QStringLiteral("Ctrl + molette pour zoomer, ou cliquez d'abord sur la carte"), &map))
{
    hint_->setObjectName(QStringLiteral("mapWheelHint"));
    hint_->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(0,0,0,150); border-radius: 6px;"
                                        " padding: 5px 8px; }"));
    hint_->adjustSize();
    hint_->hide();
    map.installEventFilter(this);
}

bool MapWheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &map_)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    // Only noted: the press still reaches the map and does its usual work there.
    case QEvent::MouseButtonPress: taken_ = true; break;
    case QEvent::Leave: taken_ = false; break;
    case QEvent::Resize: placeHint(); break;
    case QEvent::Wheel:
        if (!taken_ && !(static_cast<QWheelEvent*>(event)->modifiers() & Qt::ControlModifier)) {
            // Said once, the first time the page scrolls over the map.
            if (!hintShown_) {
                hintShown_ = true;
                placeHint();
                hint_->show();
                hint_->raise();
                // Tied to the hint, so the call is dropped if the map and its hint are destroyed
                // within the 3 s.
                QTimer::singleShot(3000, hint_, &QWidget::hide);
            }
            // Not taken: the scroll area around the map scrolls.
            event->ignore();
            // True keeps the event from the map, while its being ignored lets Qt offer it to the
            // parent widget.
            return true;
        }
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

void MapWheelGuard::placeHint()
{
    hint_->move((map_.width() - hint_->width()) / 2, (map_.height() - hint_->height()) / 2);
}

} // namespace corvel
