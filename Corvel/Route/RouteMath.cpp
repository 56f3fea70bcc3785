/*
 * Turns a route's points into running distance, altitude and climb, and cuts, merges, dates and
 * measures the stages laid over those points. A stage refers to points by inclusive start and end
 * indexes, and stages cut here share the point where they meet. The arrays filled by `series` are
 * indexed like the points, which is how the cutting and plotting functions read theirs. Stage
 * edits hand back a new list, and those that can refuse return an empty optional. Apart from
 * `HeightDrag`, which remembers how far a drag has come, nothing is kept between calls.
 */
#include "Corvel/Route/RouteMath.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "CorvelCore/Platform/DateFormatting.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Track/ActivityStats.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/EnumTraits.h"
#include "CorvelMapKit/MapLayer.h"

namespace corvel::RouteMath {

Series series(const Track& points, std::span<const std::size_t> partStarts)
{
    Series out;
    const std::size_t n = points.size();
    out.dists = ElevationProfileBuilder::trackDistances(points, partStarts);
    out.alts.resize(n, 0.0);
    out.cumGain.resize(n, 0.0);
    if (n == 0)
        return out;

    // Gaps take the altitude before them; the points before the first known
    // altitude take that one; no altitude at all leaves zeros.
    const auto first = std::find_if(points.begin(), points.end(), [](const TrackPoint& p) { return p.altitude.has_value(); });
    if (first != points.end()) {
        double last = *first->altitude;
        for (std::size_t i = 0; i < n; ++i) {
            if (points[i].altitude)
                last = *points[i].altitude;
            out.alts[i] = last;
        }
    }

    // Climb is counted on a smoothed altitude, and only once it has moved 3 m from a reference, so
    // that jitter does not add up. With altitudes 100, 120, 120 the smoothed values are 100, 104
    // and 107.2: the gain becomes 4, then 7.2. A smaller move leaves the reference alone, so a
    // slow climb still counts once it totals 3 m.
    double smoothed = out.alts[0];
    double reference = smoothed;
    for (std::size_t i = 1; i < n; ++i) {
        smoothed = 0.2 * out.alts[i] + 0.8 * smoothed;
        out.cumGain[i] = out.cumGain[i - 1];
        const double d = smoothed - reference;
        if (d >= 3) {
            out.cumGain[i] += d;
            reference = smoothed;
        } else if (d <= -3) {
            // A descent adds nothing but lowers the reference, so the next climb is measured from
            // the new low point.
            reference = smoothed;
        }
    }
    return out;
}

// Sorts by stored order, then keeps stages with an unseen id and a range of at least two points
// inside the track. It does not close gaps between the stages that remain.
CleanedStages cleanStages(std::vector<Stage> stored, std::size_t pointCount)
{
    std::stable_sort(stored.begin(), stored.end(), [](const Stage& a, const Stage& b) { return a.order < b.order; });
    CleanedStages out;
    std::set<Uuid> seen;
    const auto n = static_cast<std::int64_t>(pointCount);
    for (auto& stage : stored) {
        // The id is recorded before the range is tested, so a repeated id is dropped whatever
        // became of the first one.
        const bool fresh = seen.insert(stage.id).second;
        if (!fresh || stage.startIndex < 0 || stage.startIndex >= stage.endIndex || stage.endIndex >= n) {
            out.dropped = true;
            continue;
        }
        out.stages.push_back(std::move(stage));
    }
    // Orders are renumbered from 0 only when something was dropped; otherwise the stored values
    // stay as they were, even with gaps.
    if (out.dropped)
        for (std::size_t i = 0; i < out.stages.size(); ++i)
            out.stages[i].order = static_cast<std::int64_t>(i);
    return out;
}

namespace {

Stage plainStage(const Uuid& routeId, std::int64_t order, std::string name, std::int64_t start, std::int64_t end,
                 Date now)
{
    return Stage(Uuid::random(), routeId, order, std::move(name), std::nullopt, start, end, std::nullopt,
                 std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, now, now);
}

// Tells whether the stretch from `s` to `k` reaches either limit. Reaching a limit exactly counts,
// and a limit of zero or less is switched off, so its array is not read.
bool limitReached(const std::vector<double>& dists, const std::vector<double>& cumGain, std::size_t s, std::size_t k,
                  double distanceLimit, double climbLimit)
{
    return (distanceLimit > 0 && dists[k] - dists[s] >= distanceLimit)
        || (climbLimit > 0 && cumGain[k] - cumGain[s] >= climbLimit);
}

// Reads a typed number with either a comma or a point as decimal mark. Empty, unreadable or
// non-finite text gives 0, which the cutting functions take as no limit.
double readLimit(std::string_view text)
{
    std::string t(text);
    std::replace(t.begin(), t.end(), ',', '.');
    // The number alone: a blank before or after it makes the field unreadable.
    if (t.empty() || t.find_first_of(" \t\r\n\v\f") != std::string::npos)
        return 0;
    const auto v = Numbers::parseDouble(t);
    return v && std::isfinite(*v) ? *v : 0;
}

} // namespace

Stage wholeRouteStage(const Uuid& routeId, std::size_t pointCount, Date now)
{
    // The count is unsigned, so subtracting 1 from zero would wrap. With zero or one point the
    // stage runs from 0 to 0, a range that `cleanStages` would drop.
    const auto last = pointCount == 0 ? std::int64_t{0} : static_cast<std::int64_t>(pointCount - 1);
    return plainStage(routeId, 0, "Étape 1", 0, last, now);
}

std::vector<PlotPoint> plotPoints(const std::vector<double>& dists, const std::vector<double>& alts)
{
    const std::size_t n = std::min(dists.size(), alts.size());
    std::vector<PlotPoint> out;
    if (n == 0)
        return out;
    // Thins long tracks by taking every `step`-th point: 1500 points give a step of 2 and 750
    // samples, then the last point makes 751. Below 1400 points the step is 1 and nothing is
    // skipped.
    const std::size_t step = n >= 700 ? n / 700 : 1;
    out.reserve(n / step + 1);
    for (std::size_t i = 0; i < n; i += step)
        out.push_back({static_cast<std::int64_t>(i), dists[i] / 1000.0, alts[i]});
    // Stepping can miss the final point, so it is added to make the plot reach the route's end.
    // Each id is the point's index in the track, not its position in the thinned list.
    if (out.back().id != static_cast<std::int64_t>(n - 1))
        out.push_back({static_cast<std::int64_t>(n - 1), dists[n - 1] / 1000.0, alts[n - 1]});
    return out;
}

std::pair<double, double> visibleKmRange(double totalKm, std::optional<double> zoomSpanKm, double centerKm)
{
    if (zoomSpanKm && totalKm > *zoomSpanKm) {
        const double half = *zoomSpanKm * 0.5;
        // Keeps the window inside the route: for 50 km with a 10 km span, a centre of 2 becomes 5
        // and shows 0 to 10, and a centre of 48 becomes 45 and shows 40 to 50. The test above
        // ensures that the lower bound does not pass the upper one.
        const double centre = std::min(totalKm - half, std::max(centerKm, half));
        return {centre - half, centre + half};
    }
    // The floor of 0.001 km keeps the range from being empty for a route without length.
    return {0.0, std::max(totalKm, 0.001)};
}

double distanceLimitMetres(std::string_view text)
{
    // The text is in kilometres: "12,5" gives 12500.
    return readLimit(text) * 1000.0;
}

double climbLimitMetres(std::string_view text)
{
    return readLimit(text);
}

// Splits the last stage at the first inner point that reaches a limit. Returns nothing when no
// limit is set, when the stage has no inner point, when the arrays do not cover its end, or when
// no inner point reaches a limit.
std::optional<std::vector<Stage>> cutLastStage(const std::vector<Stage>& stages, const std::vector<double>& dists,
                                               const std::vector<double>& cumGain, double distanceLimit,
                                               double climbLimit, const Uuid& routeId, Date now)
{
    if (stages.empty() || (distanceLimit <= 0 && climbLimit <= 0))
        return std::nullopt;
    const Stage& last = stages.back();
    const auto s = last.startIndex;
    const auto e = last.endIndex;
    if (s < 0 || s + 1 >= e || dists.size() < static_cast<std::size_t>(e) + 1
        || cumGain.size() < static_cast<std::size_t>(e) + 1)
        return std::nullopt;
    std::optional<std::int64_t> cut;
    // The search leaves out both ends, so each half keeps at least two points.
    for (auto k = s + 1; k < e; ++k)
        if (limitReached(dists, cumGain, static_cast<std::size_t>(s), static_cast<std::size_t>(k), distanceLimit,
                         climbLimit)) {
            cut = k;
            break;
        }
    if (!cut)
        return std::nullopt;

    // The first part keeps what belongs to the stage's start, the second what
    // belongs to its end, so an off-track arrival or a cover is never lost.
    Stage first(last.id, routeId, last.order, last.name, last.notes, s, *cut, std::nullopt, last.coverImageData,
                std::nullopt, std::nullopt, std::nullopt, last.startConnectorData, std::nullopt, now, now);
    // The second half gets a new id, while the first keeps the old one with its name and notes.
    // Being last, it can take the next order without renumbering the others.
    Stage second(Uuid::random(), routeId, last.order + 1, "", std::nullopt, *cut, e, std::nullopt, std::nullopt,
                 last.endOffTrackLatitude, last.endOffTrackLongitude, last.endConnectorData, std::nullopt,
                 std::nullopt, now, now);
    std::vector<Stage> out(stages.begin(), stages.end() - 1);
    out.push_back(std::move(first));
    out.push_back(std::move(second));
    return out;
}

// Builds all stages afresh, replacing names and ids. With a 10 km limit and points at 0, 4, 9, 12,
// 20 and 25 km, the stages cover indexes 0 to 3 and 3 to 5. A stage ends on the point that reaches
// the limit, so it can run past it, here to 12 km.
std::optional<std::vector<Stage>> recalculateStages(std::size_t n, const std::vector<double>& dists,
                                                    const std::vector<double>& cumGain, double distanceLimit,
                                                    double climbLimit, const Uuid& routeId, Date now)
{
    if (n < 2 || (distanceLimit <= 0 && climbLimit <= 0) || dists.size() != n || cumGain.size() != n)
        return std::nullopt;
    std::vector<Stage> out;
    std::size_t s = 0;
    while (true) {
        std::size_t e = n - 1;
        // Starting at `s + 1` makes every stage advance, which guarantees that the outer loop
        // ends. If no inner point reaches a limit, `e` stays on the final point and closes the
        // list.
        for (std::size_t k = s + 1; k + 1 < n; ++k)
            if (limitReached(dists, cumGain, s, k, distanceLimit, climbLimit)) {
                e = k;
                break;
            }
        const auto order = static_cast<std::int64_t>(out.size());
        out.push_back(plainStage(routeId, order, "Étape " + std::to_string(order + 1), static_cast<std::int64_t>(s),
                                 static_cast<std::int64_t>(e), now));
        if (e == n - 1)
            break;
        s = e;
    }
    return out;
}

std::optional<Date> startOfDay(Date date, const ZonedCalendar& calendar)
{
    const auto c = calendar.components(date);
    return calendar.startOfDay(c.year, c.month, c.day);
}

std::vector<Stage> dateStages(std::vector<Stage> stages, Date date, const ZonedCalendar& calendar)
{
    // Day after day from the day's midnight: calendar days, never 24-hour
    // steps, so a daylight-saving change keeps every date at midnight.
    std::optional<Date> day = startOfDay(date, calendar);
    // Every stage's date is overwritten. Once no day is available, that stage and all later ones
    // are left without a date.
    for (auto& stage : stages) {
        stage.plannedDate = day;
        if (day)
            day = calendar.startOfNextDay(*day);
    }
    return stages;
}

// Gives the removed stage's range to the previous stage, or to the next one when the first is
// removed, so no stretch is lost: removing 10-20 from 0-10, 10-20, 20-30 leaves 0-20 and 20-30.
// The only stage cannot be removed. Order values are not renumbered here.
std::optional<std::vector<Stage>> removeStage(std::vector<Stage> stages, std::size_t index)
{
    if (stages.size() < 2 || index >= stages.size())
        return std::nullopt;
    const Stage removed = stages[index];
    if (index > 0) {
        Stage& previous = stages[index - 1];
        previous.endIndex = removed.endIndex;
        // The previous stage now ends where the removed one did, so its end details must follow
        // the end index.
        previous.endOffTrackLatitude = removed.endOffTrackLatitude;
        previous.endOffTrackLongitude = removed.endOffTrackLongitude;
        previous.endConnectorData = removed.endConnectorData;
    } else {
        Stage& next = stages[1];
        next.startIndex = removed.startIndex;
        next.startConnectorData = removed.startConnectorData;
    }
    stages.erase(stages.begin() + static_cast<std::ptrdiff_t>(index));
    return stages;
}

std::string trimSpacesAndTabs(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Joins the start connector, the stage's slice of the track and the end connector, in travel
// order. Indexes are clamped to the track, and both ends are included. An empty track gives no
// points, not even the connectors.
Track stagePoints(const Stage& stage, const Track& points)
{
    const auto n = static_cast<std::int64_t>(points.size());
    if (n == 0)
        return {};
    const auto lower = std::max<std::int64_t>(0, std::min(n - 1, stage.startIndex));
    const auto upper = std::min(n - 1, stage.endIndex);
    Track out = stage.startConnectorPoints();
    out.insert(out.end(), points.begin() + lower, points.begin() + std::max(lower, upper) + 1);
    const Track end = stage.endConnectorPoints();
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

ActivityStats stageStats(const Stage& stage, const Track& points, std::span<const std::size_t> partStarts)
{
    const Track joined = stagePoints(stage, points);
    if (partStarts.empty() || points.empty())
        return ActivityStatsCalculator::compute(joined, {}, ActivityStatsCalculator::routeFigureRule);
    // The slice's parts, counted from the joined points' first.
    const auto n = static_cast<std::int64_t>(points.size());
    // These bounds must match the clamping in `stagePoints`, or the part starts would refer to a
    // different slice from the one joined.
    const auto lower = std::max<std::int64_t>(0, std::min(n - 1, stage.startIndex));
    const auto upper = std::max(lower, std::min(n - 1, stage.endIndex));
    std::vector<std::size_t> parts = ActivityStatsCalculator::partStartsWithin(
        partStarts, static_cast<std::size_t>(lower), static_cast<std::size_t>(upper));
    // The start connector's points come before the slice, so with 3 of them a part start at 40
    // moves to 43.
    const std::size_t lead = stage.startConnectorPoints().size();
    for (std::size_t& start : parts)
        start += lead;
    // A route's line has no times: its figures are those of any rule.
    return ActivityStatsCalculator::compute(joined, parts, ActivityStatsCalculator::routeFigureRule);
}

std::vector<InfoCard> infoCards(const std::vector<Stage>& stages, const Track& points,
                                std::span<const std::size_t> partStarts)
{
    std::vector<double> km;
    std::vector<double> gain;
    for (const auto& stage : stages) {
        const auto stats = stageStats(stage, points, partStarts);
        km.push_back(stats.distance / 1000.0);
        gain.push_back(stats.elevationGain);
    }
    return infoCards(km, gain, stages.empty() ? std::nullopt : stages.front().plannedDate);
}

std::vector<InfoCard> infoCards(const std::vector<double>& stageKm, const std::vector<double>& stageGain,
                                std::optional<Date> start)
{
    double km = 0;
    for (double v : stageKm)
        km += v;
    long gain = 0;
    // Each stage's climb is rounded before adding, so 10.4 and 10.4 give 20 rather than 21. The
    // distance is summed first and rounded only for display.
    for (double v : stageGain)
        gain += std::lround(v);
    // With several stages the sums of the stages' lengths and climbs, off-track
    // connectors included, which are not the route's own figures in the list:
    // their labels say so.
    const bool summed = stageGain.size() > 1;
    std::vector<InfoCard> out{
        {"ruler", Numbers::formatFixed(km, 1) + " km", summed ? "Distance des étapes" : "Distance"},
        {"arrow.up.forward", std::to_string(gain) + " m", summed ? "D+ des étapes" : "Dénivelé +"},
        {"flag.fill", std::to_string(stageKm.size()), "Étapes"},
    };
    if (start)
        out.push_back({"calendar", mediumDateText(*start), "Départ"});
    return out;
}

std::string stageDateText(Date date)
{
    return DateFormatting::formatPattern(date, "EEE d MMM");
}

std::string mediumDateText(Date date)
{
    return DateFormatting::formatPattern(date, "d MMM y");
}

std::string baseLayerRaw(std::string_view stored)
{
    // An unknown stored value, or the slopes layer, falls back to `ignScan25`, so the slopes layer
    // is never returned as the base.
    const auto layer = fromRawValue<MapLayer>(stored);
    if (!layer || *layer == MapLayer::ignSlopes)
        return std::string(rawValue(MapLayer::ignScan25));
    return std::string(stored);
}

// `translation` is the total since the drag began, so only its change since the last call is
// applied: from height 200, translations of 30 then 50 give 230 then 250. `accum` is not reset
// here and must be zero when a new drag starts.
double HeightDrag::changed(double height, double translation, double low, double high)
{
    const double h = std::min(high, std::max(low, height + translation - accum));
    // Stored even when the height was clamped, so reversing the drag beyond a bound moves the
    // height back at once.
    accum = translation;
    return h;
}

std::string reverseMessage(std::size_t stageCount)
{
    return "Le parcours sera retourné et ses " + std::to_string(stageCount) + " étape(s) supprimées.";
}

std::string splitMessage(std::size_t stageCount)
{
    return "Scinder crée deux parcours et supprime les " + std::to_string(stageCount)
        + " étape(s) (les points de passage ne sont pas conservés).";
}

} // namespace corvel::RouteMath
