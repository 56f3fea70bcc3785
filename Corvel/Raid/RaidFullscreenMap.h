#pragma once
// The raid's map over the whole of a raid window: the stages on the overview
// map (over the model the raid's screen model makes: its own tracks, layer and
// controls), with the button that leaves it in
// the top-right corner; Escape and a pick of a stage leave it too. It keeps
// the size of the window it covers, and fades in when shown and out when left.
// In the main window the shell shows the same map.


#include <memory>
#include <optional>
#include <vector>

#include "Corvel/MapWidget/TrackMapView.h"
#include "Corvel/Style/FullWindowOverlay.h"
#include "CorvelCore/Track/ActivitySummary.h"

class QToolButton;

namespace corvel {

class MapOverviewModel;
class MapOverviewView;
class WindowModel;

class RaidFullscreenMap final : public FullWindowOverlay {
    Q_OBJECT
public:
    /// Laid over `window` at once; the caller deletes it (or lets `leave` do it).
    RaidFullscreenMap(std::unique_ptr<MapOverviewModel> map, std::vector<ActivitySummary> stages,
                      WindowModel& windowModel, const std::optional<TrackMapView::TileSource>& tiles, QWidget* window);

    MapOverviewView* overview() const noexcept { return map_; }
    QToolButton* exitButton() const noexcept { return exit_; }
    void setStages(std::vector<ActivitySummary> stages);
    /// Fades out, deaf to input, and deletes itself.
    void leave();

private:
    void place() override;

    WindowModel& windowModel_;
    MapOverviewView* map_;
    QToolButton* exit_;
};

} // namespace corvel
