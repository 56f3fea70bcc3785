#pragma once
// The Profil section (the dating row, the zoom bar, the elevation plot at
// the profile height and its handle) and the itinerary section ("Le long du
// parcours" with the waypoint list of an editable route; "Itinéraire" or
// "Étapes" with the outline and the stage actions bar of a locked route) of
// the route screen. The waypoint list and the outline are built elsewhere and
// handed in (`setWaypointList`, `setOutline`); an empty place shows until then.

#include <QWidget>

class QVBoxLayout;

namespace corvel {

class RouteAlerts;
class RouteDetailModel;
class DragResizeHandle;
class RouteSection;
class RouteElevationPlot;
class RouteElevationPlotModel;
class RoutePlotZoomBar;
class StageActionsBar;
class StageDatingRow;
class StageInfoModel;

class RouteProfileSection final : public QWidget {
    Q_OBJECT
public:
    RouteProfileSection(RouteDetailModel& screen, StageInfoModel& stageInfo, RouteElevationPlotModel& plot,
                        QWidget* parent = nullptr);

    RouteSection& section() const noexcept { return *section_; }
    StageDatingRow& datingRow() const noexcept { return *dating_; }
    RoutePlotZoomBar& zoomBar() const noexcept { return *zoomBar_; }
    RouteElevationPlot& plot() const noexcept { return *plot_; }
    DragResizeHandle& heightHandle() const noexcept { return *handle_; }

private:
    void refresh();

    RouteDetailModel& screen_;
    RouteSection* section_;
    StageDatingRow* dating_;
    RoutePlotZoomBar* zoomBar_;
    RouteElevationPlot* plot_;
    DragResizeHandle* handle_;
};

class RouteItinerarySection final : public QWidget {
    Q_OBJECT
public:
    RouteItinerarySection(RouteDetailModel& screen, StageInfoModel& stageInfo, RouteAlerts& alerts,
                          QWidget* parent = nullptr);

    RouteSection& section() const noexcept { return *section_; }
    StageActionsBar& stageActionsBar() const noexcept { return *actions_; }
    /// The content shown for an editable route with at least one waypoint (at most 720 wide).
    void setWaypointList(QWidget* list);
    /// The content shown above the stage actions of a locked route with points.
    void setOutline(QWidget* outline);
    QWidget* waypointListPlace() const noexcept { return listPlace_; }
    QWidget* outlinePlace() const noexcept { return outlinePlace_; }

private:
    void refresh();
    static void fill(QWidget* place, QWidget* content);

    RouteDetailModel& screen_;
    RouteSection* section_;
    QWidget* listPlace_;
    QWidget* outlinePlace_;
    StageActionsBar* actions_;
};

} // namespace corvel
