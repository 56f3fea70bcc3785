/*
 * Works out the texts shown beside a route's stops: the length, climb, date and detours of the
 * stage that ends there. The rules cut the waypoints into stretches at the stops, match each with
 * a stored stage and ask a callback for its climb. The model supplies the route, the stages and
 * that callback. It caches climbs by stage and drops them once its revision has moved, which
 * happens at each change signal of the screen.
 */
#include "Corvel/Route/StageInfo.h"

#include <fmt/format.h>

#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "Corvel/RouteEditing/RouteEditingModel.h"
#include "Corvel/Style/Formatters.h"
#include "CorvelCore/Routing/GeodesicDistance.h"
#include "CorvelCore/Track/ActivityStats.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"

namespace corvel {

namespace StageInfoRules {

namespace {
// A climb for which wholeNumber gives no value counts as 0.
long long roundedGain(double metres) { return Formatters::wholeNumber(metres).value_or(0); }
} // namespace

std::optional<std::string> connectorText(std::string_view label, const Track& points)
{
    const ActivityStats stats = ActivityStatsCalculator::compute(points, {}, ActivityStatsCalculator::routeFigureRule);
    // Both figures must be small for the text to be left out: a 30 m connector climbing 5 m is
    // kept and reads "+0.0 km·+5 m".
    if (stats.distance < 50 && stats.elevationGain < 1)
        return std::nullopt;
    return fmt::format("{} +{:.1f} km·+{} m", label, stats.distance / 1000.0, roundedGain(stats.elevationGain));
}

std::optional<std::string> offTrackText(const Stage& stage)
{
    const auto start = connectorText("départ", stage.startConnectorPoints());
    const auto end = connectorText("arrivée", stage.endConnectorPoints());
    if (!start && !end)
        return std::nullopt;
    std::string text = "↗ détour ";
    if (start)
        text += *start;
    if (start && end)
        text += " · ";
    if (end)
        text += *end;
    return text;
}

double legDistanceKm(const std::vector<RouteWaypoint>& waypoints, const RouteLegs& legs, std::size_t from,
                     std::size_t to)
{
    double metres = 0;
    // The second test ends the sum at the last waypoint when `to` lies beyond it; `from` equal to
    // `to` gives 0.
    for (std::size_t i = from; i < to && i + 1 < waypoints.size(); ++i) {
        // Leg i joins waypoints i and i + 1. The list may be shorter than the waypoints need, or
        // hold an empty leg. With a routed leg of 1200 m and an unrouted one whose ends lie 800 m
        // apart, the result is 2.0 km.
        if (i < legs.size() && legs[i] && legs[i]->size() >= 2) {
            const auto& line = *legs[i];
            for (std::size_t k = 1; k < line.size(); ++k)
                metres += geodesicDistance(line[k - 1], line[k]);
        } else {
            metres += geodesicDistance(RouteGeometry::coordinateOf(waypoints[i]),
                                       RouteGeometry::coordinateOf(waypoints[i + 1]));
        }
    }
    return metres / 1000.0;
}

// The result points into `stages` and is valid only as long as that vector is unchanged; it is
// null only when there are no stages.
const Stage* arrivalStage(const std::vector<Stage>& stages)
{
    for (const auto& s : stages)
        if (!s.stopWaypointId)
            return &s;
    const Stage* best = nullptr;
    for (const auto& s : stages)
        if (!best || s.order > best->order)
            best = &s;
    return best;
}

std::map<Uuid, StageInfo> stageInfoByStop(const std::vector<RouteWaypoint>& waypoints, const RouteLegs& legs,
                                          const std::vector<Stage>& stages,
                                          const std::function<double(const Stage&)>& stageGain)
{
    std::map<Uuid, StageInfo> out;
    const std::size_t n = waypoints.size();
    if (n < 2)
        return out;
    // Waypoint indices that bound the stages. The ends are added outside the loop, so a stop role
    // on one of them does not count twice: five waypoints with a stop at index 2 give 0, 2, 4,
    // hence stages 0–2 and 2–4.
    std::vector<std::size_t> stops{0};
    for (std::size_t i = 1; i + 1 < n; ++i)
        if (waypoints[i].role == RouteWaypoint::Role::stageStop)
            stops.push_back(i);
    stops.push_back(n - 1);

    std::map<Uuid, const Stage*> byStop;
    for (const auto& s : stages)
        if (s.stopWaypointId)
            byStop.emplace(*s.stopWaypointId, &s);
    const Stage* arrival = arrivalStage(stages);

    for (std::size_t k = 1; k < stops.size(); ++k) {
        const std::size_t a = stops[k - 1];
        const std::size_t b = stops[k];
        const RouteWaypoint& p = waypoints[b];
        const Stage* stage = nullptr;
        // The last waypoint takes the arrival stage whatever its role, since that stage may have
        // no stop to be found by.
        if (b == n - 1) {
            stage = arrival;
        } else if (const auto it = byStop.find(p.id); it != byStop.end()) {
            stage = it->second;
        }
        // Without a stored stage the entry holds just the length, taken from the waypoints and
        // legs.
        StageInfo info;
        info.stats = fmt::format("{:.0f} km", legDistanceKm(waypoints, legs, a, b));
        if (stage) {
            info.stats += fmt::format(" · +{} m", roundedGain(stageGain(*stage)));
            if (stage->plannedDate)
                info.date = RouteMath::stageDateText(*stage->plannedDate);
            info.stageId = stage->id;
            info.offTrack = offTrackText(*stage);
        }
        out[p.id] = std::move(info);
    }
    return out;
}

} // namespace StageInfoRules

StageInfoModel::StageInfoModel(RouteDetailModel& screen, QObject* parent) : QObject(parent), screen_(screen)
{
    connect(&screen_.stagesModel(), &RouteStagesModel::stagesChanged, this, &StageInfoModel::bump);
    connect(&screen_, &RouteDetailModel::routeDataChanged, this, &StageInfoModel::bump);
    connect(&screen_.routeModel(), &RouteEditingModel::waypointsChanged, this, &StageInfoModel::bump);
    connect(&screen_.routeModel(), &RouteEditingModel::segmentsChanged, this, &StageInfoModel::bump);
}

void StageInfoModel::bump()
{
    // Counted before the signal, so a listener that asks for climbs at once does not get the old
    // ones.
    ++revision_;
    emit changed();
}

double StageInfoModel::stageGain(const Stage& stage)
{
    // The cache is emptied at the first request after a change, not at the change itself. The
    // initial gainRevision_ differs from revision 0, so the first call passes here too.
    if (gainRevision_ != revision_) {
        gains_.clear();
        gainRevision_ = revision_;
    }
    if (const auto it = gains_.find(stage.id); it != gains_.end())
        return it->second;
    ++gainComputations_;
    // Uses the same figure rule as connectorText, so the climb of a stage and that of its detours
    // are counted alike.
    const double gain = ActivityStatsCalculator::compute(
        RouteMath::stagePoints(stage, screen_.points()), {}, ActivityStatsCalculator::routeFigureRule).elevationGain;
    gains_.emplace(stage.id, gain);
    return gain;
}

std::map<Uuid, StageInfo> StageInfoModel::stageInfoByStop()
{
    auto& route = screen_.routeModel();
    // The callback is used only during this call, so capturing `this` is enough.
    return StageInfoRules::stageInfoByStop(route.waypoints(), route.segments(), screen_.stagesModel().stages(),
                                           [this](const Stage& s) { return stageGain(s); });
}

std::optional<Date> StageInfoModel::routeStartDate() const { return screen_.stagesModel().routeStartDate(); }

void StageInfoModel::dateFromNow() { screen_.stagesModel().dateStages(corvel::now()); }
void StageInfoModel::dateFrom(Date date) { screen_.stagesModel().dateStages(date); }
void StageInfoModel::clearDates() { screen_.stagesModel().clearStageDates(); }

void StageInfoModel::applyRecalcPreset(const std::string& km, const std::string& gain)
{
    screen_.stagesModel().setRecalcFields(km, gain);
}

} // namespace corvel
