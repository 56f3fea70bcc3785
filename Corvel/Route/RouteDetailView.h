#pragma once
// The route screen: the loading placeholder, then the column of sections in
// their order (cover, header, Informations, Carte, Profil, itinerary, Notes),
// the toolbar (calendar, web page), the stage inspector (a slide-over panel in
// the main window, a split view in the route's own window) and the alerts.
// A thin view over `RouteDetailModel`; the map, the elevation plot and the
// itinerary fill the places left for them.

#include <QWidget>

#include <memory>

#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RouteMapSection.h"

class QScrollArea;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace corvel {

class RouteAlerts;
class RouteCoverView;
class RouteHeaderView;
class RouteInfoSection;
class RouteNotesSection;
class SlideOverInspector;
class RouteElevationPlotModel;
class RouteItinerarySection;
class RouteOutlineModel;
class WaypointListModel;
class RouteProfileSection;
class StageInfoModel;
class StageEditorView;

class RouteDetailView final : public QWidget {
    Q_OBJECT
public:
    RouteDetailView(RouteDetailModel::Inputs inputs, QWidget* parent = nullptr, RouteMapOptions mapOptions = {});
    ~RouteDetailView() override;

    RouteDetailModel& model() noexcept { return *model_; }
    RouteAlerts& alerts() noexcept { return *alerts_; }
    RouteCoverView& cover() noexcept { return *cover_; }
    RouteHeaderView& header() noexcept { return *header_; }
    RouteInfoSection& info() noexcept { return *info_; }
    RouteNotesSection& notes() noexcept { return *notes_; }
    QToolButton* calendarButton() const noexcept { return calendarButton_; }
    QToolButton* webButton() const noexcept { return webButton_; }
    /// A route window's button that hides and shows the stage panel; shown while a stage is selected.
    QToolButton* stagePanelButton() const noexcept { return stagePanelButton_; }
    /// The stage inspector's place; shown while a stage is selected and the inspector is on.
    QWidget* stageInspector() const noexcept { return inspectorContent_; }
    /// The editor in the stage inspector; none while no stage is selected.
    StageEditorView* stageEditor() const noexcept { return stageEditor_; }
    bool isStageInspectorShown() const;
    /// The places the next sections fill, in the column's order.
    QWidget* mapPlace() const noexcept { return mapPlace_; }
    QWidget* profilePlace() const noexcept { return profilePlace_; }
    QWidget* itineraryPlace() const noexcept { return itineraryPlace_; }
    bool showsProfile() const noexcept { return profileShown_; }
    /// The Profil and itinerary sections and their models.
    RouteProfileSection& profileSection() const noexcept { return *profileSection_; }
    RouteItinerarySection& itinerarySection() const noexcept { return *itinerarySection_; }
    RouteElevationPlotModel& elevationPlotModel() const noexcept { return *plotModel_; }
    StageInfoModel& stageInfo() const noexcept { return *stageInfo_; }
    /// The "Carte" section, in the map's place.
    RouteMapSection* mapSection() const noexcept { return mapSection_; }
    /// The itinerary's lists: the outline of a locked route, the waypoints of an editable one.
    RouteOutlineModel& outline() const noexcept { return *outline_; }
    WaypointListModel& waypointRows() const noexcept { return *waypointRows_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshCalendar();
    void refreshInspector();

    AppServices& hub_;
    RouteDetailModel* model_;
    QStackedWidget* pages_;
    QScrollArea* scroll_;
    QVBoxLayout* column_;
    RouteCoverView* cover_;
    RouteHeaderView* header_;
    RouteInfoSection* info_;
    QWidget* mapPlace_;
    RouteMapSection* mapSection_ = nullptr;
    QWidget* profilePlace_;
    QWidget* itineraryPlace_;
    RouteNotesSection* notes_;
    QToolButton* calendarButton_;
    QToolButton* webButton_;
    QToolButton* stagePanelButton_;
    QSplitter* split_ = nullptr;
    SlideOverInspector* slideOver_ = nullptr;
    QWidget* inspectorContent_;
    RouteAlerts* alerts_;
    bool profileShown_ = false;
    RouteElevationPlotModel* plotModel_ = nullptr;
    StageInfoModel* stageInfo_ = nullptr;
    RouteProfileSection* profileSection_ = nullptr;
    RouteItinerarySection* itinerarySection_ = nullptr;
    RouteOutlineModel* outline_ = nullptr;
    WaypointListModel* waypointRows_ = nullptr;
    /// The stage inspector's editor, while a stage is selected.
    StageEditorView* stageEditor_ = nullptr;
};

} // namespace corvel
