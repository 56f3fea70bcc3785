#pragma once
// The "Carte" section of the route screen, a thin view over its three models,
// which it makes and owns: `RouteMapModel` (the map, its overlays, toggles and
// height), `RouteMapSearchModel` (the place search) and `RouteMapBarModel` (the
// editing bar). It shows the collapsible header with its full-screen button,
// the editing bar on its panel, the stage-coloured map with the hint and
// routing overlays of an editable route, the height handle and the layer
// toggles. The full-screen map (`RouteFullscreenMap`) is laid over the window
// while the map model asks for it.
//
// For the other sections: `mapModel()` carries the highlighted waypoint
// (`setHighlightedWaypointId`); the hover reaches the map through the
// session's `TrackFocus`; `trackMap()` is the map
// widget, whose `pointFor` / `coordinateAt` convert between coordinates and
// view points and whose `showMapRect` changes the region, animated;
// `RouteEditingModel::proxy()` reads its visible region.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "Corvel/MapWidget/TrackMapView.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace corvel {

class RouteDetailModel;
class DragResizeHandle;
class RouteSection;
class PlaceSearchService;
class RouteFullscreenMap;
class RouteMapBarModel;
class RouteMapModel;
class RouteMapSearchModel;
class RouteMapToolbar;
class StageColoredMap;

/// What the map section reaches besides the screen's model; none: the public services.
struct RouteMapOptions {
    PlaceSearchService* placeSearch = nullptr;
    std::optional<TrackMapView::TileSource> tiles;
};

/// A layer toggle under the map: a coloured letter, the title, the eye.
class RouteMapLayerChip final : public QAbstractButton {
    Q_OBJECT
public:
    RouteMapLayerChip(const QString& title, const QString& letter, QColor color, QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const noexcept { return on_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QString letter_;
    QColor color_;
    bool on_ = true;
};

/// The top overlay of the editable map: the first-point hint or the pending search result.
class RouteMapHintOverlay final : public QWidget {
    Q_OBJECT
public:
    RouteMapHintOverlay(RouteMapModel& model, RouteMapSearchModel& search, QWidget* parent = nullptr);
    QPushButton* addButton() const noexcept { return add_; }
    QToolButton* dismissButton() const noexcept { return dismiss_; }
    QLabel* textLabel() const noexcept { return text_; }
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RouteMapModel& model_;
    RouteMapSearchModel& search_;
    QLabel* icon_;
    QLabel* text_;
    QLabel* adjust_;
    QPushButton* add_;
    QToolButton* dismiss_;
};

/// The bottom overlay of the editable map: routing progress, altitude, fallback warning.
class RouteMapStatusOverlay final : public QWidget {
    Q_OBJECT
public:
    RouteMapStatusOverlay(RouteMapModel& model, RouteMapBarModel& bar, QWidget* parent = nullptr);
    QLabel* routingLabel() const noexcept { return routingText_; }
    QProgressBar* routingBar() const noexcept { return routingBar_; }
    QPushButton* recalculateButton() const noexcept { return recalc_; }
    /// The routing, altitude and fallback contents; one shows at a time.
    const std::vector<QWidget*>& pages() const noexcept { return pages_; }
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RouteMapModel& model_;
    RouteMapBarModel& bar_;
    std::vector<QWidget*> pages_;
    QLabel* routingText_;
    QProgressBar* routingBar_;
    QLabel* fallbackText_;
    QPushButton* recalc_;
};

class RouteMapSection final : public QWidget {
    Q_OBJECT
public:
    RouteMapSection(RouteDetailModel& screen, RouteMapOptions options = {}, QWidget* parent = nullptr);
    ~RouteMapSection() override;

    RouteMapModel& mapModel() noexcept { return *model_; }
    RouteMapSearchModel& searchModel() noexcept { return *search_; }
    RouteMapBarModel& barModel() noexcept { return *bar_; }
    RouteMapToolbar* toolbar() const noexcept { return toolbar_; }
    StageColoredMap* stageMap() const noexcept { return map_; }
    /// The tiles the section's maps are drawn from, when the caller gave them.
    const std::optional<TrackMapView::TileSource>& tiles() const noexcept { return tiles_; }
    TrackMapView* trackMap() const;
    RouteMapHintOverlay* hintOverlay() const noexcept { return hint_; }
    RouteMapStatusOverlay* statusOverlay() const noexcept { return status_; }
    QWidget* mapBox() const noexcept { return mapBox_; }
    DragResizeHandle* heightHandle() const noexcept { return handle_; }
    QToolButton* fullscreenButton() const noexcept { return fullscreen_; }
    /// The full-screen map and its exit button while it is shown, else none.
    RouteFullscreenMap* fullscreenMap() const;
    QToolButton* exitFullscreenButton() const;
    RouteMapLayerChip* stagesChip() const noexcept { return stagesChip_; }
    RouteMapLayerChip* poiChip() const noexcept { return poiChip_; }
    RouteMapLayerChip* shapingChip() const noexcept { return shapingChip_; }
    RouteSection* section() const noexcept { return section_; }
    /// Brings the map in line with the model now (it follows on the next turn of the event loop otherwise).
    void refreshMap();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshSection();
    void refreshOverlays();
    void placeOverlays();
    void refreshFullscreen();
    void makeHandle();

    RouteDetailModel& screen_;
    // The map model reads the search's result: it goes first.
    std::unique_ptr<RouteMapSearchModel> search_;
    std::unique_ptr<RouteMapBarModel> bar_;
    std::unique_ptr<RouteMapModel> model_;
    RouteSection* section_;
    QToolButton* fullscreen_;
    QWidget* toolbarPanel_;
    RouteMapToolbar* toolbar_;
    QWidget* mapBox_;
    StageColoredMap* map_;
    QWidget* tileStatus_ = nullptr;
    RouteMapHintOverlay* hint_;
    RouteMapStatusOverlay* status_;
    DragResizeHandle* handle_ = nullptr;
    std::optional<bool> handleEditable_;
    RouteMapLayerChip* stagesChip_;
    RouteMapLayerChip* poiChip_;
    RouteMapLayerChip* shapingChip_;
    std::optional<TrackMapView::TileSource> tiles_;
    QPointer<RouteFullscreenMap> fullscreenMap_;
    bool mapRefreshPending_ = false;
};

} // namespace corvel
