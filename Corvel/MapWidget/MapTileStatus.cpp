/*
 * Turns the tile layer's states into a pill over the map. Each state comes in through follow(),
 * which either shows it at once or, for a first loading, lets a timer run before showNow()
 * displays it. The latest state is stored before anything else, so the timer shows what holds when
 * it fires. A press on the retry button is only passed on as a signal; the pill changes with the
 * next state it is given.
 */
#include "Corvel/MapWidget/MapTileStatus.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace corvel {

// The label and button are made without a parent; adding them to the layout hands them to this
// frame.
MapTileStatus::MapTileStatus(QWidget* map) : QFrame(map), text_(new QLabel), retry_(new QPushButton), delay_(new QTimer(this))
{
    setObjectName(QStringLiteral("mapTileStatus"));
    text_->setObjectName(QStringLiteral("mapTileStatusText"));
    retry_->setObjectName(QStringLiteral("mapTileRetry"));
    retry_->setText(QStringLiteral("Réessayer"));
    retry_->setAccessibleName(QStringLiteral("Réessayer"));
    retry_->setCursor(Qt::PointingHandCursor);
    // A translucent pill that reads on light and dark tiles alike.
    setStyleSheet(QStringLiteral(
        "#mapTileStatus { background: rgba(30, 30, 30, 190); border-radius: 12px; } "
        "#mapTileStatusText { color: white; } "
        "#mapTileRetry { color: white; background: rgba(255, 255, 255, 40); border: 1px solid rgba(255, 255, 255, 120); "
        "border-radius: 8px; padding: 2px 10px; } "
        "#mapTileRetry:pressed { background: rgba(255, 255, 255, 80); }"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 4, 6, 4);
    layout->setSpacing(8);
    layout->addWidget(text_);
    layout->addWidget(retry_);
    delay_->setSingleShot(true);
    delay_->setInterval(loadingDelayMs);
    connect(delay_, &QTimer::timeout, this, [this] { showNow(state_); });
    connect(retry_, &QPushButton::clicked, this, &MapTileStatus::retryRequested);
    // Hidden explicitly, so that showing the map does not show an empty pill with it.
    hide();
}

// Repeated loading states do not restart the wait: with one at 0 ms and another at 400 ms, the
// pill still shows at 600 ms.
void MapTileStatus::follow(MapTileLayer::State state)
{
    state_ = state;
    if (state == MapTileLayer::State::loading) {
        // Already saying something: say the new thing at once.
        if (isVisible())
            showNow(state);
        else if (!delay_->isActive())
            delay_->start();
        return;
    }
    // Tiles that arrive within the delay cancel it, and the loading line never appears.
    delay_->stop();
    showNow(state);
}

void MapTileStatus::showNow(MapTileLayer::State state)
{
    switch (state) {
    case MapTileLayer::State::ready: hide(); return;
    case MapTileLayer::State::loading:
        text_->setText(QStringLiteral("Chargement de la carte…"));
        retry_->hide();
        break;
    case MapTileLayer::State::unavailable:
        text_->setText(QStringLiteral("Carte indisponible"));
        retry_->show();
        break;
    }
    setAccessibleName(text_->text());
    // The size must follow the new text before place() runs, which centres by the current width.
    adjustSize();
    place();
    QFrame::show();
    raise();
}

// Nothing here watches the map's size, so call this again when the map is resized. A map 400 high
// and a pill of 32 put its top at 400 - 32 - 28 = 340.
void MapTileStatus::place()
{
    // At the bottom, above the attribution: the screens put their controls over the map's top.
    if (const QWidget* map = parentWidget())
        move((map->width() - width()) / 2, map->height() - height() - 28);
}

} // namespace corvel
