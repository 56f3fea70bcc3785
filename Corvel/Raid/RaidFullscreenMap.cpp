/*
 * Stacks the overview map and an exit button over a raid window. The button, Escape and a pick on
 * the map all do the same thing: they clear the fullscreen raid id in `WindowModel`. None of them
 * calls `leave()` directly, so closing goes through that shared state.
 */
#include "Corvel/Raid/RaidFullscreenMap.h"

#include <QShortcut>
#include <QToolButton>

#include "Corvel/Map/MapOverviewView.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Style/FullWindowOverlay.h"

namespace corvel {

namespace {
constexpr int raidExitInset = 16;
} // namespace

RaidFullscreenMap::RaidFullscreenMap(std::unique_ptr<MapOverviewModel> map, std::vector<ActivitySummary> stages,
                                     WindowModel& windowModel, const std::optional<TrackMapView::TileSource>& tiles,
                                     QWidget* window)
    : FullWindowOverlay(window), windowModel_(windowModel), exit_(nullptr)
{
    setObjectName(QStringLiteral("raidFullscreenMap"));
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    // Whichever stage is picked, the map closes and nothing is selected.
    map_ = new MapOverviewView(std::move(map), std::move(stages),
                               [this](Uuid) { windowModel_.setFullscreenRaidId(std::nullopt); }, this);
    map_->setObjectName(QStringLiteral("raidFullscreenOverview"));
    if (tiles)
        map_->setTileSource(*tiles);

    exit_ = makeExitFullscreenButton(this);
    connect(exit_, &QToolButton::clicked, this, [this] { windowModel_.setFullscreenRaidId(std::nullopt); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape works while the focus is on the overlay or on a child such as the map, but not
    // elsewhere in the window.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { windowModel_.setFullscreenRaidId(std::nullopt); });

    // `place()` uses both `map_` and `exit_`, so they must exist before this point.
    coverWindow(window);
    place();
    enter();
}

void RaidFullscreenMap::setStages(std::vector<ActivitySummary> stages) { map_->setActivities(std::move(stages)); }

void RaidFullscreenMap::leave()
{
    fadeOut();
}

void RaidFullscreenMap::place()
{
    map_->setGeometry(rect());
    exit_->move(width() - raidExitInset - exit_->width(), raidExitInset);
    // The map fills the whole overlay, so the button has to be stacked above it to stay visible
    // and clickable.
    exit_->raise();
}

} // namespace corvel
