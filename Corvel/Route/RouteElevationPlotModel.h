#pragma once
// The elevation plot of the route screen, without widgets: the stage
// junctions at the track's own distances, their drag (clamped inside the two
// stages it separates, saved once at the end), the zoom and pan window, the
// altitude axis of the plain plot, the tooltip's texts, and the screen's
// `TrackFocus` that its hover shares with the map. `RoutePlotMath` holds the
// pure rules.
//
// The chart's distance axis is the track's cumulative distance (`dists`):
// the slope profile skips points without altitude, so its own distances
// would put junctions and hovered positions off the stages' points.

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvel/Charts/SlopeProfileChart.h"
#include "Corvel/Route/RouteMath.h"
#include "CorvelCore/Profile/SlopeProfileData.h"
#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/SlopeCategory.h"
#include "CorvelCore/Track/SlopeScale.h"
#include "CorvelCore/Track/Stage.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

class RouteDetailModel;
class TrackFocus;

namespace RoutePlotMath {

/// The kilometre of each boundary between stages: `dists[endIndex]` / 1000
/// of every stage but the last; a stage whose end lies outside the track
/// gives none. Empty with fewer than 2 stages.
std::vector<double> stageJunctionsKm(const std::vector<Stage>& stages, const std::vector<double>& dists);

/// The track point nearest a distance in metres; between two points the
/// nearer, the later one at equal distance. 0 with fewer than 2 points.
std::int64_t trackIndexForDistance(const std::vector<double>& dists, double metres);

/// Junction `junction` (between stages junction and junction + 1) moved to
/// the point nearest `km`, kept within [start + 1, next end − 1]; none when
/// nothing can move.
std::optional<std::vector<Stage>> dragStageJunction(std::vector<Stage> stages, const std::vector<double>& dists,
                                                    int junction, double km);

/// The zoom window: a width in km (none: the whole route) and a centre.
struct Zoom {
    std::optional<double> spanKm;
    double centerKm = 0;
    friend bool operator==(const Zoom&, const Zoom&) = default;
};
inline constexpr double narrowestSpanKm = 0.5;
Zoom zoomIn(Zoom zoom, double totalKm);
Zoom zoomOut(Zoom zoom, double totalKm);
/// Each step moves the window by 40 % of its width, stopping at the ends.
Zoom panLeft(Zoom zoom, double totalKm);
Zoom panRight(Zoom zoom, double totalKm);
/// "3.0–9.0 km" while zoomed; none for the whole route.
std::optional<std::string> windowText(Zoom zoom, double totalKm);

/// The altitude axis of the plain plot: from the lowest positive altitude
/// (else the lowest) to the highest plus max(10, 8 %), at least 1 m high.
ClosedRange plotAltitudeDomain(const std::vector<double>& alts);
/// The slope plot's axis from the profile's extremes.
ClosedRange slopeAltitudeDomain(double altMin, double altMax);

/// The distance along the track, in km, of each point the slope profile
/// keeps (the points with an altitude, in order).
std::vector<double> profileKilometres(const Track& points, const std::vector<double>& dists);

/// The tooltip of a hover sample: "12.35 km", "Altitude" "1234 m", "Pente" "+5 %".
struct TooltipTexts {
    std::string title;
    std::string altitude;
    std::string slope;
    SlopeCategory category = SlopeCategory::gentle;
    friend bool operator==(const TooltipTexts&, const TooltipTexts&) = default;
};
TooltipTexts tooltipTexts(const SlopeHoverSample& sample, const SlopeScale& scale);

} // namespace RoutePlotMath

class RouteElevationPlotModel final : public QObject {
    Q_OBJECT
public:
    explicit RouteElevationPlotModel(RouteDetailModel& screen, QObject* parent = nullptr);

    RouteDetailModel& screen() const noexcept { return screen_; }

    /// The slope plot is drawn when the profile has at least 2 points, else the plain plot.
    bool showsSlopePlot() const;
    /// What the slope chart draws, on the track's distances; kept per loaded track.
    const SlopeProfileChartData& chartData() const;
    ChartTooltip tooltip(const SlopeHoverSample& sample) const;
    /// The plain plot's points and axis.
    std::vector<RouteMath::PlotPoint> plotPoints() const;
    ClosedRange plotAltitudeDomain() const;

    std::vector<double> stageJunctionsKm() const;
    /// Moves a junction while it is dragged (nothing is saved).
    void dragStageJunction(int junction, double km);
    /// The end of a drag: the stages are saved.
    void endJunctionDrag();

    // ---- Zoom bar
    RoutePlotMath::Zoom zoom() const;
    ClosedRange visibleKmRange() const;
    std::optional<std::string> windowText() const;
    bool isZoomed() const { return zoom().spanKm.has_value(); }
    void zoomIn();
    void zoomOut();
    void panLeft();
    void panRight();
    void showWholeProfile();

    // ---- Hover
    /// The screen's one hover, shared with the map, and the track's points its indices count.
    TrackFocus& focus() const;
    std::vector<Coordinate> focusCoordinates() const;

signals:
    void chartDataChanged();
    void junctionsChanged();
    void zoomChanged();

private:
    void setZoom(RoutePlotMath::Zoom zoom);

    RouteDetailModel& screen_;
    /// Built on first use after each load or change of the route's type.
    mutable std::optional<SlopeProfileChartData> chartData_;
    mutable ActivityType chartType_{};
    bool dragged_ = false;
};

} // namespace corvel
