#pragma once
// The map of the activity screen: the activity's track (from the screen
// model's decoded track, coloured by the chosen mode) on the chosen layer,
// with the highlighted point, the points of interest, the colour legend and,
// in the section, the fullscreen button. A progress text until the track is
// loaded, "Pas de tracé" when it has no coordinates.

#include <QWidget>

#include <optional>

#include "Corvel/MapWidget/MapWheelGuard.h"
#include "Corvel/MapWidget/TrackMapView.h"
#include "Corvel/Style/DragResizeHandle.h"

class QLabel;
class QStackedLayout;
class QToolButton;

namespace corvel {

class ActivityDetailModel;
class ContentUnavailableView;

class ActivityMapCard final : public QWidget {
    Q_OBJECT

public:
    /// `section`: the section's card (fullscreen button, points of interest); else the fullscreen one.
    ActivityMapCard(ActivityDetailModel& model, bool section, std::optional<TrackMapView::TileSource> tiles,
                    QWidget* parent = nullptr);

    TrackMapView* map() const noexcept { return map_; }
    bool isLoaded() const noexcept { return loaded_; }
    bool showsEmptyState() const;
    QToolButton* fullscreenButton() const noexcept { return fullscreen_; }
    /// "Recentrer": fits the track again (the section's card).
    QToolButton* recenterButton() const noexcept { return recenter_; }
    /// The hint the first wheel over the section's map shows: the page scrolls,
    /// the map zooms with Ctrl held or once it was clicked.
    QLabel* wheelHint() const noexcept { return wheelGuard_ ? wheelGuard_->hint() : nullptr; }
    /// The title of the colour legend shown ("Vitesse", "Pente"), empty when none.
    QString legendTitle() const;
    /// The legend of the IGN slope overlay, shown while the overlay is.
    QLabel* slopeOverlayLegend() const noexcept { return slopeLegend_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void reloadTrack();
    void applyInputs();
    void placeOverlays();

    ActivityDetailModel& model_;
    bool section_;
    QStackedLayout* stack_;
    QLabel* loading_;
    ContentUnavailableView* empty_;
    TrackMapView* map_;
    QToolButton* fullscreen_ = nullptr;
    QToolButton* recenter_ = nullptr;
    MapWheelGuard* wheelGuard_ = nullptr;
    QLabel* legend_;
    QLabel* slopeLegend_;
    std::vector<TrackLine> tracks_;
    std::string trackKey_;
    bool loaded_ = false;
    bool fitted_ = false;
};

/// The grip above the fullscreen profile: its capsule follows the drag a little, and the
/// upward distance is reported when the drag ends.
class ProfileResizeHandle final : public DragResizeHandle {
    Q_OBJECT

public:
    explicit ProfileResizeHandle(QWidget* parent = nullptr);

signals:
    /// The negated vertical translation of a drag of at least 10 points (positive upwards).
    void committed(double upward);
};

} // namespace corvel
