#include "Corvel/Raid/RaidFullscreenMap.h"

#include <QEvent>
#include <QShortcut>
#include <QToolButton>

#include "Corvel/Map/MapOverviewView.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Style/FullWindowOverlay.h"

namespace corvel {

namespace {
constexpr int exitInset = 16;
} // namespace

RaidFullscreenMap::RaidFullscreenMap(std::vector<ActivitySummary> stages, SqliteActivityRepository& repository,
                                     WindowModel& windowModel, Settings& defaults,
                                     const std::optional<TrackMapView::TileSource>& tiles, QWidget* window)
    : QWidget(window), windowModel_(windowModel), exit_(nullptr)
{
    setObjectName(QStringLiteral("raidFullscreenMap"));
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    // Whichever stage is picked, the map closes and nothing is selected.
    map_ = new MapOverviewView(std::move(stages), repository, windowModel, defaults,
                               [this](Uuid) { windowModel_.setFullscreenRaidId(std::nullopt); }, true, this);
    map_->setObjectName(QStringLiteral("raidFullscreenOverview"));
    if (tiles)
        map_->setTileSource(*tiles);

    exit_ = makeExitFullscreenButton(this);
    connect(exit_, &QToolButton::clicked, this, [this] { windowModel_.setFullscreenRaidId(std::nullopt); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { windowModel_.setFullscreenRaidId(std::nullopt); });

    window->installEventFilter(this);
    setGeometry(window->rect());
    place();
    show();
    raise();
    setFocus();
    fadeOverlay(this, 0, 1, false);
}

void RaidFullscreenMap::setStages(std::vector<ActivitySummary> stages) { map_->setActivities(std::move(stages)); }

void RaidFullscreenMap::leave()
{
    setEnabled(false);
    fadeOverlay(this, 1, 0, true);
}

void RaidFullscreenMap::place()
{
    map_->setGeometry(rect());
    exit_->move(width() - exitInset - exit_->width(), exitInset);
    exit_->raise();
}

void RaidFullscreenMap::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

bool RaidFullscreenMap::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

} // namespace corvel
