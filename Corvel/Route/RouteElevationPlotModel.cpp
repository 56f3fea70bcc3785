/*
 * Works out what the elevation plot shows and how its gestures change the stages and the zoom. The
 * functions in RoutePlotMath take plain values and return new ones; the model class feeds them
 * from the screen's models and writes the results back there. It keeps only a cache of the slope
 * chart's data and a flag for a drag that has moved something. A junction drag updates the stages
 * at each step without saving, and endJunctionDrag saves once. Changes in the screen's models are
 * passed on as this model's own signals, after any stale cache is dropped.
 */
#include "Corvel/Route/RouteElevationPlotModel.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RouteProfileModel.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "Corvel/Session/ItemSession.h"
#include "Corvel/Style/Formatters.h"
#include "CorvelCore/Track/SlopeScale.h"
#include "CorvelCore/Track/TrackCoordinates.h"

namespace corvel {

namespace RoutePlotMath {

// A junction lies at the last point of each stage but the final one, whose end is the finish. A
// first stage ending at index 40, with dists[40] at 12500 m, gives 12.5 km.
std::vector<double> stageJunctionsKm(const std::vector<Stage>& stages, const std::vector<double>& dists)
{
    std::vector<double> out;
    if (stages.size() < 2)
        return out;
    // The count is made signed to match endIndex, so a negative index fails the range test instead
    // of turning into a huge unsigned one.
    const auto n = static_cast<std::int64_t>(dists.size());
    for (std::size_t i = 0; i + 1 < stages.size(); ++i) {
        const std::int64_t end = stages[i].endIndex;
        if (end >= 0 && end < n)
            out.push_back(dists[static_cast<std::size_t>(end)] / 1000.0);
    }
    return out;
}

// Finds the track point nearest to a distance; dists must be ascending for the binary search. With
// 0, 100 and 250 m, a target of 160 first finds 250, then steps back to 100 because 60 is less
// than 90. A tie keeps the later point, and a target past the end gives the last one.
std::int64_t trackIndexForDistance(const std::vector<double>& dists, double metres)
{
    const std::size_t n = dists.size();
    if (n < 2)
        return 0;
    const auto it = std::lower_bound(dists.begin(), dists.end(), metres);
    const std::size_t l = it == dists.end() ? n - 1 : static_cast<std::size_t>(it - dists.begin());
    if (l == 0)
        return 0;
    const bool earlier = std::abs(dists[l] - metres) > std::abs(dists[l - 1] - metres);
    return static_cast<std::int64_t>(earlier ? l - 1 : l);
}

std::optional<std::vector<Stage>> dragStageJunction(std::vector<Stage> stages, const std::vector<double>& dists,
                                                    int junction, double km)
{
    if (stages.size() < 2 || junction < 0 || static_cast<std::size_t>(junction) + 1 >= stages.size())
        return std::nullopt;
    const auto i = static_cast<std::size_t>(junction);
    // Each of the two stages must keep at least one step of track. Stages 0–40 and 40–90 let the
    // junction move from 1 to 89, so a drag to index 95 stops at 89. When b falls below a there is
    // no room, and the clamp would have invalid bounds.
    const std::int64_t a = stages[i].startIndex + 1;
    const std::int64_t b = stages[i + 1].endIndex - 1;
    if (b < a)
        return std::nullopt;
    const std::int64_t t = std::clamp(trackIndexForDistance(dists, km * 1000.0), a, b);
    // Many pointer moves land on the same track point; returning nothing for them spares the
    // caller a stage update. Both sides are compared because they are meant to share one index.
    if (stages[i].endIndex == t && stages[i + 1].startIndex == t)
        return std::nullopt;
    stages[i].endIndex = t;
    stages[i + 1].startIndex = t;
    return stages;
}

Zoom zoomIn(Zoom zoom, double totalKm)
{
    // No span means the whole route. The first step in centres on the middle and later ones keep
    // the centre: 40 km gives 20, then 10, down to the narrowest span.
    const double s = zoom.spanKm.value_or(totalKm);
    if (!zoom.spanKm)
        zoom.centerKm = totalKm / 2;
    zoom.spanKm = std::max(narrowestSpanKm, s / 2);
    return zoom;
}

Zoom zoomOut(Zoom zoom, double totalKm)
{
    const double s = zoom.spanKm.value_or(totalKm);
    // A span that would reach the whole length is dropped rather than stored, so the plot counts
    // as unzoomed again. On 40 km, 10 becomes 20, and 20 becomes the whole route.
    if (2 * s >= totalKm)
        zoom.spanKm.reset();
    else
        zoom.spanKm = 2 * s;
    return zoom;
}

namespace {
Zoom pan(Zoom zoom, double totalKm, double direction)
{
    if (!zoom.spanKm)
        return zoom;
    const double s = *zoom.spanKm;
    // A step is 0.4 of the span, so 60 % of the old window stays in view. The centre is held half
    // a span from both ends: on 40 km with a span of 10, going right from 33 would give 37 and
    // stops at 35, showing 30 to 40.
    zoom.centerKm = std::min(totalKm - s / 2, std::max(s / 2, zoom.centerKm + direction * 0.4 * s));
    return zoom;
}
} // namespace

Zoom panLeft(Zoom zoom, double totalKm) { return pan(zoom, totalKm, -1); }
Zoom panRight(Zoom zoom, double totalKm) { return pan(zoom, totalKm, +1); }

std::optional<std::string> windowText(Zoom zoom, double totalKm)
{
    if (!zoom.spanKm)
        return std::nullopt;
    const auto [lo, hi] = RouteMath::visibleKmRange(totalKm, zoom.spanKm, zoom.centerKm);
    return fmt::format("{:.1f}\u2013{:.1f} km", lo, hi);
}

// The floor is the lowest altitude above zero, so zeros among real heights don't flatten the plot;
// only when none is positive does the plain minimum serve. Altitudes 0, 820 and 1200 give 820 to
// 1230.4. An empty list gives 0 to 11.
ClosedRange plotAltitudeDomain(const std::vector<double>& alts)
{
    double lo = 0;
    double top = 1;
    if (!alts.empty()) {
        const auto [mn, mx] = std::minmax_element(alts.begin(), alts.end());
        lo = *mn;
        bool positive = false;
        for (double a : alts)
            if (a > 0 && (!positive || a < lo)) {
                lo = a;
                positive = true;
            }
        if (!positive)
            lo = *mn;
        top = *mx;
    } else {
        top = lo + 1;
    }
    // Headroom above the summit is 8 % of the range but at least 10 m, so a flat route at 500 m
    // still gets an axis from 500 to 510.
    double hi = top + std::max(10.0, 0.08 * (top - lo));
    if (hi <= lo + 1)
        hi = lo + 1;
    return {lo, hi};
}

// Uses the same headroom but takes the floor as given: 300 to 800 m becomes 300 to 840.
ClosedRange slopeAltitudeDomain(double altMin, double altMax)
{
    return {altMin, altMax + std::max(10.0, 0.08 * (altMax - altMin))};
}

std::vector<double> profileKilometres(const Track& points, const std::vector<double>& dists)
{
    std::vector<double> km;
    // Distances are read by point index, so lists of different length can't be paired and give an
    // empty result. Points without an altitude are left out, not filled in.
    if (dists.size() != points.size())
        return km;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (points[i].altitude)
            km.push_back(dists[i] / 1000.0);
    return km;
}

TooltipTexts tooltipTexts(const SlopeHoverSample& sample, const SlopeScale& scale)
{
    TooltipTexts t;
    t.title = fmt::format("{:.2f} km", sample.distanceKm);
    const auto whole = Formatters::wholeNumber(sample.altitude);
    t.altitude = (whole ? std::to_string(*whole) : std::string("—")) + " m";
    t.slope = fmt::format("{:+.0f} %", sample.slope);
    // The class comes from the unrounded slope, so 6.6 is shown as "+7 %" but classed as 6.6.
    t.category = scale.category(sample.slope);
    return t;
}

} // namespace RoutePlotMath


RouteElevationPlotModel::RouteElevationPlotModel(RouteDetailModel& screen, QObject* parent)
    : QObject(parent), screen_(screen)
{
    auto invalidate = [this] {
        // The cache goes first because slots connected directly read chartData() while the signal
        // is still being emitted. Junctions follow the data since their kilometres come from the
        // same distances.
        chartData_.reset();
        emit chartDataChanged();
        emit junctionsChanged();
        emit zoomChanged();
    };
    connect(&screen_, &RouteDetailModel::routeDataChanged, this, invalidate);
    connect(&screen_, &RouteDetailModel::routeChanged, this, [this] {
        // The slope classes follow the route's type.
        if (chartData_ && screen_.route().activityType != chartType_) {
            chartData_.reset();
            emit chartDataChanged();
        }
    });
    connect(&screen_.stagesModel(), &RouteStagesModel::stagesChanged, this, &RouteElevationPlotModel::junctionsChanged);
    connect(&screen_.profileModel(), &RouteProfileModel::zoomChanged, this, &RouteElevationPlotModel::zoomChanged);
}

// A line needs two points; with fewer, the views fall back to the plain plot.
bool RouteElevationPlotModel::showsSlopePlot() const { return screen_.profileModel().slopeData().line.size() >= 2; }

const SlopeProfileChartData& RouteElevationPlotModel::chartData() const
{
    // Built on the first request after an invalidation. The returned reference points into the
    // cache, so it must not be held across the next one.
    if (!chartData_) {
        const SlopeProfileData placed = SlopeProfileData::atDistances(
            screen_.profileModel().slopeData(), RoutePlotMath::profileKilometres(screen_.points(), screen_.dists()));
        SlopeProfileChartData d;
        d.area = placed.area;
        d.line = placed.line;
        d.styleScale = placed.styleScale;
        d.hover = placed.hover;
        d.xDomainHi = placed.xDomainHi;
        const ClosedRange y = RoutePlotMath::slopeAltitudeDomain(placed.altMin, placed.altMax);
        d.yDomainLo = y.lo;
        d.yDomainHi = y.hi;
        d.xAxisLabel = QStringLiteral("Distance (km)");
        d.yAxisLabel = QStringLiteral("Altitude (m)");
        chartData_ = std::move(d);
        chartType_ = screen_.route().activityType;
    }
    // Zooming does not drop the cache, so the visible range is set anew on each call.
    chartData_->visibleDomain = visibleKmRange();
    return *chartData_;
}

ChartTooltip RouteElevationPlotModel::tooltip(const SlopeHoverSample& sample) const
{
    const auto t = RoutePlotMath::tooltipTexts(sample, slopeScale(screen_.route().activityType));
    ChartTooltip tip;
    tip.title = QString::fromStdString(t.title);
    tip.rows.push_back({QStringLiteral("Altitude"), QString::fromStdString(t.altitude), QColor()});
    tip.rows.push_back({QStringLiteral("Pente"), QString::fromStdString(t.slope), toQColor(colorComponents(t.category))});
    return tip;
}

std::vector<RouteMath::PlotPoint> RouteElevationPlotModel::plotPoints() const { return screen_.profileModel().plotPoints(); }

ClosedRange RouteElevationPlotModel::plotAltitudeDomain() const
{
    return RoutePlotMath::plotAltitudeDomain(screen_.alts());
}

std::vector<double> RouteElevationPlotModel::stageJunctionsKm() const
{
    return RoutePlotMath::stageJunctionsKm(screen_.stagesModel().stages(), screen_.dists());
}

void RouteElevationPlotModel::dragStageJunction(int junction, double km)
{
    auto moved = RoutePlotMath::dragStageJunction(screen_.stagesModel().stages(), screen_.dists(), junction, km);
    if (!moved)
        return;
    // Set only once a junction has really moved. The next step of the drag starts from the stages
    // stored here.
    dragged_ = true;
    screen_.stagesModel().setStagesWithoutSaving(std::move(*moved));
}

void RouteElevationPlotModel::endJunctionDrag()
{
    // A drag that moved nothing writes nothing.
    if (!dragged_)
        return;
    dragged_ = false;
    screen_.stagesModel().persistStages();
}

RoutePlotMath::Zoom RouteElevationPlotModel::zoom() const { return {screen_.profileModel().zoomSpanKm(), screen_.profileModel().centerKm()}; }

ClosedRange RouteElevationPlotModel::visibleKmRange() const
{
    const auto [lo, hi] = screen_.profileModel().visibleKmRange();
    return {lo, hi};
}

std::optional<std::string> RouteElevationPlotModel::windowText() const
{
    return RoutePlotMath::windowText(zoom(), screen_.profileModel().totalKm());
}

void RouteElevationPlotModel::setZoom(RoutePlotMath::Zoom zoom)
{
    // Stops steps that change nothing, such as zooming out from the whole route or in at the
    // narrowest span, before they reach the profile model.
    if (zoom == this->zoom())
        return;
    screen_.profileModel().setZoom(zoom.spanKm, zoom.centerKm);
}

void RouteElevationPlotModel::zoomIn() { setZoom(RoutePlotMath::zoomIn(zoom(), screen_.profileModel().totalKm())); }
void RouteElevationPlotModel::zoomOut() { setZoom(RoutePlotMath::zoomOut(zoom(), screen_.profileModel().totalKm())); }
void RouteElevationPlotModel::panLeft() { setZoom(RoutePlotMath::panLeft(zoom(), screen_.profileModel().totalKm())); }
void RouteElevationPlotModel::panRight() { setZoom(RoutePlotMath::panRight(zoom(), screen_.profileModel().totalKm())); }
// The centre is passed on unchanged and has no lasting effect, as the next zoom in starts again
// from the middle.
void RouteElevationPlotModel::showWholeProfile() { setZoom({std::nullopt, screen_.profileModel().centerKm()}); }

TrackFocus& RouteElevationPlotModel::focus() const { return screen_.session().focus(); }

std::vector<Coordinate> RouteElevationPlotModel::focusCoordinates() const { return coordinatesOf(screen_.points()); }

} // namespace corvel
