/*
 * Works out what the stage editor draws, writes and changes from a track's points, their
 * cumulative metres and the stages in route order. No state is kept between calls, and
 * moveBoundary alone writes into the caller's stages. shownRange yields the index window w0…w1
 * that profilePlotPoints, chartDomain and pickHandle take; connectorPlotPoints must run before
 * chartDomain, which widens the axis to hold its points. The chart, the figures and the detour
 * texts draw their off-track legs from the same connector functions and stage connectors, and all
 * climbs are counted under routeFigureRule.
 */
#include "CorvelCore/Routing/StageEditorMath.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "CorvelCore/Track/ActivityStats.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"

namespace corvel::StageEditorMath {

namespace {

using Index = std::int64_t;

// The cast comes before the subtraction, so a count of 0 gives −1 instead of wrapping to a huge
// unsigned value.
Index lastIndex(std::size_t count) { return static_cast<Index>(count) - 1; }

bool validIndex(Index i, std::size_t count) { return i >= 0 && i < static_cast<Index>(count); }

// The empty case is split off because std::clamp is undefined when its upper bound (−1 here) lies
// below its lower one. The 0 it then gives is no readable index, so callers rule out emptiness
// themselves.
Index clampIndex(Index i, std::size_t count) { return count == 0 ? 0 : std::clamp<Index>(i, 0, lastIndex(count)); }

// Null outside the list, which lets callers ask for stageIndex − 1 or + 1 and simply test the
// result at the first and last stage. The pointer looks into the caller's storage and lasts only
// as long as that does.
const Stage* stageAt(std::span<const Stage> stages, Index i)
{
    return validIndex(i, stages.size()) ? &stages[static_cast<std::size_t>(i)] : nullptr;
}

// Needs at least one distance: the clamp brings a stray index into the track but cannot make an
// empty span readable.
double distAt(std::span<const double> dists, Index i) { return dists[static_cast<std::size_t>(clampIndex(i, dists.size()))]; }

// Both halves of the place must be present; callers rely on this before they dereference either
// one.
bool hasOffTrackArrival(const Stage& s) { return s.endOffTrackLatitude && s.endOffTrackLongitude; }

std::string trimmed(const std::string& text)
{
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blanks);
    // Text made only of blanks has to leave here, since substr would throw with npos as its start.
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Takes the gain already rounded, so that a caller can print a total that equals the sum of the
// gains it printed.
std::string plusLine(std::string_view label, double metres, std::int64_t gain)
{
    return fmt::format("{} : +{:.1f} km · +{} m D+", label, metres / 1000, gain);
}

} // namespace

Index indexAtOrAfter(std::span<const double> dists, double distance)
{
    if (dists.size() < 2)
        return 0;
    // The binary search needs distances that never decrease. Where several points share a distance
    // the first is found: in {0, 100, 100, 250}, 100 gives index 1, 101 gives 3, and 300 falls
    // back to 3.
    const auto it = std::lower_bound(dists.begin(), dists.end(), distance);
    return it == dists.end() ? lastIndex(dists.size()) : static_cast<Index>(it - dists.begin());
}

Index nearestIndex(std::span<const double> dists, double distance)
{
    if (dists.size() < 2)
        return 0;
    const Index lo = indexAtOrAfter(dists, distance);
    // Nothing lies before index 0, so the comparison with the previous point would read out of
    // range.
    if (lo == 0)
        return 0;
    const double here = std::abs(dists[static_cast<std::size_t>(lo)] - distance);
    const double before = std::abs(dists[static_cast<std::size_t>(lo - 1)] - distance);
    // In {0, 100, 200}, 140 starts from index 2, is 60 away from it and 40 from index 1, and gives
    // 1; 150 is 50 from both and stays at 2.
    return here > before ? lo - 1 : lo;
}

Index nearestTrackIndex(std::span<const TrackPoint> points, Index from, Index to, Coordinate place)
{
    double best = std::numeric_limits<double>::max();
    // When the loop visits no point this goes back exactly as given, even negative or past the
    // end, so it must be checked before it is used to read the track.
    Index result = from;
    for (Index i = std::max<Index>(from, 0); i <= to && i < static_cast<Index>(points.size()); ++i) {
        const auto& p = points[static_cast<std::size_t>(i)];
        const double dLat = p.latitude - place.latitude;
        const double dLon = p.longitude - place.longitude;
        // The square is enough to rank the points, so no root is taken.
        const double d = dLat * dLat + dLon * dLon;
        if (d < best) {
            best = d;
            result = i;
        }
    }
    return result;
}

std::vector<Stage> clampedToTrack(std::vector<Stage> stages, std::size_t pointCount)
{
    if (pointCount == 0)
        return stages;
    for (auto& s : stages) {
        // Each end is clamped first and the two are ordered afterwards, so a reversed stage is
        // turned round: with 100 points, start 120 and end 40 become 99 and 40, then 40…99. Stages
        // are treated one by one; neighbours are not made to meet.
        const Index a = clampIndex(s.startIndex, pointCount);
        const Index b = clampIndex(s.endIndex, pointCount);
        s.startIndex = std::min(a, b);
        s.endIndex = std::max(a, b);
    }
    return stages;
}

std::optional<ShownRange> shownRange(std::span<const double> dists, std::span<const Stage> stages, Index stageIndex)
{
    const Stage* stage = stageAt(stages, stageIndex);
    if (dists.empty() || !stage)
        return std::nullopt;
    const std::size_t n = dists.size();
    const Stage* previous = stageAt(stages, stageIndex - 1);
    const Stage* next = stageAt(stages, stageIndex + 1);
    // The window stops where the neighbouring stages stop, because a shared boundary can only be
    // dragged within the two stages that meet there.
    const Index lower = previous ? clampIndex(previous->startIndex, n) : 0;
    const Index upper = next ? clampIndex(next->endIndex, n) : lastIndex(n);
    ShownRange range;
    // For a stage from 10,000 to 18,000 m the window runs from the first point at or after 7,000 m
    // to the first at or after 21,000 m. Near the start of the route the target turns negative and
    // the search gives 0.
    range.w0 = std::max(lower, indexAtOrAfter(dists, distAt(dists, stage->startIndex) - windowMargin));
    range.w1 = std::min(indexAtOrAfter(dists, distAt(dists, stage->endIndex) + windowMargin), upper);
    return range;
}

std::string title(std::span<const Stage> stages, Index stageIndex, const std::string& routeDepartureName)
{
    const Stage* stage = stageAt(stages, stageIndex);
    const std::string name = stage ? trimmed(stage->name) : std::string();
    const Stage* previous = stageAt(stages, stageIndex - 1);
    // The first stage departs from the route's own departure, a later one from the place its
    // predecessor is named after. A departure without a name for this stage is not shown; the
    // numbered title is used instead.
    const std::string prev = stageIndex < 1 ? trimmed(routeDepartureName) : previous ? trimmed(previous->name) : "";
    if (!prev.empty() && !name.empty())
        return prev + " → " + name;
    if (!name.empty())
        return name;
    return "Étape " + std::to_string(stageIndex + 1);
}

Index chartStep(Index w0, Index w1)
{
    // Whole division keeps the chart to about 1,200 points however long the window is: 1,199
    // intervals give step 1, 1,200 give 2 and 3,000 give 5.
    const Index step = (w1 - w0) / 600;
    return step < 2 ? 1 : step;
}

std::vector<PlotPoint> profilePlotPoints(std::span<const TrackPoint> points, std::span<const double> dists,
                                         const Stage& stage, Index w0, Index w1)
{
    std::vector<PlotPoint> out;
    // Checking w1 against both spans is enough, since every index read below lies between w0 and
    // w1.
    if (w0 >= w1 || w0 < 0 || !validIndex(w1, points.size()) || !validIndex(w1, dists.size()))
        return out;
    // The stage is cut to the window, with s0 ≤ s1 kept. For a window 100…400 and a stage 50…900
    // both ends land on the window's, and only "etape" is drawn.
    const Index s0 = std::max(w0, std::min(w1, stage.startIndex));
    const Index s1 = std::max(s0, std::min(w1, stage.endIndex));
    const Index step = chartStep(w0, w1);
    int id = 0;
    const auto walk = [&](Index first, Index last, const char* region) {
        double alt = 0;
        // The min makes the walk land on the region's last index whatever the step: from 0 to 10
        // by 4 it visits 0, 4, 8 and 10. A boundary index is thus emitted by both regions that
        // touch it, under two ids, which leaves no gap between their curves.
        for (Index i = first;; i = std::min(last, i + step)) {
            const auto u = static_cast<std::size_t>(i);
            if (points[u].altitude)
                alt = *points[u].altitude;
            out.push_back(PlotPoint{id++, dists[u] / 1000, alt, region});
            if (i == last)
                break;
        }
    };
    if (w0 < s0)
        walk(w0, s0, "avant");
    walk(s0, s1, "etape");
    if (s1 < w1)
        walk(s1, w1, "apres");
    return out;
}

Track departureConnectorPoints(std::span<const Stage> stages, Index stageIndex, std::span<const TrackPoint> points)
{
    const Stage* stage = stageAt(stages, stageIndex);
    if (!stage)
        return {};
    if (Track own = stage->startConnectorPoints(); !own.empty())
        return own;
    const Stage* previous = stageAt(stages, stageIndex - 1);
    // The start index is tested here because it is used to read the track directly, without a
    // clamp.
    if (previous && hasOffTrackArrival(*previous) && validIndex(stage->startIndex, points.size())) {
        TrackPoint place;
        place.latitude = *previous->endOffTrackLatitude;
        place.longitude = *previous->endOffTrackLongitude;
        return {place, points[static_cast<std::size_t>(stage->startIndex)]};
    }
    return {};
}

Track nextDepartureConnectorPoints(std::span<const Stage> stages, Index stageIndex)
{
    const Stage* stage = stageAt(stages, stageIndex);
    const Stage* next = stageAt(stages, stageIndex + 1);
    if (!stage || !next || !hasOffTrackArrival(*stage))
        return {};
    if (Track own = next->startConnectorPoints(); !own.empty())
        return own;
    // Without a connector of its own the next day goes back the way this one came, so the climbs
    // of the arrival become descents. departureConnectorPoints, asked about that next stage, gives
    // the straight pair instead.
    Track back = stage->endConnectorPoints();
    std::reverse(back.begin(), back.end());
    return back;
}

std::vector<PlotPoint> connectorPlotPoints(std::span<const double> dists, std::span<const Stage> stages,
                                           Index stageIndex, std::span<const TrackPoint> points)
{
    std::vector<PlotPoint> out;
    const Stage* stage = stageAt(stages, stageIndex);
    if (dists.empty() || !stage)
        return out;
    // Numbered far above the ids of profilePlotPoints, which count from 0, so both lists can share
    // a chart; the departure and the arrival share this one counter.
    int id = 1'000'000;
    // A connector point the elevation services left without altitude keeps
    // the last one met along the connector, else that of the track point it
    // joins: drawn at 0 m it would pull the whole chart down to sea level.
    const auto altitudes = [&](const Track& connector, std::int64_t joint) {
        std::vector<double> heights;
        std::optional<double> last;
        if (validIndex(joint, points.size()))
            last = points[static_cast<std::size_t>(joint)].altitude;
        // Looks ahead for the first known height, so that leading points without one take it
        // rather than the track's. Heights (none, 850, none, 900) become 850, 850, 850, 900.
        for (const auto& p : connector)
            if (p.altitude) {
                last = p.altitude;
                break;
            }
        for (const auto& p : connector) {
            if (p.altitude)
                last = p.altitude;
            // 0 remains only when neither the connector nor the joined track point has an
            // altitude.
            heights.push_back(last.value_or(0));
        }
        return heights;
    };
    const Track departure = departureConnectorPoints(stages, stageIndex, points);
    if (departure.size() > 1) {
        const auto c = ElevationProfileBuilder::trackDistances(departure);
        const double total = c.back();
        const double base = distAt(dists, stage->startIndex) / 1000;
        const auto alt = altitudes(departure, stage->startIndex);
        // Laid out backwards from the stage's start so that the last point falls exactly on it: a
        // 1,200 m connector before a stage starting at km 10 runs from 8.8 to 10. Before the
        // route's first point the kilometres are negative.
        for (std::size_t k = 0; k < departure.size(); ++k)
            out.push_back(PlotPoint{id++, base - (total - c[k]) / 1000, alt[k], "depart"});
    }
    const Track arrival = stage->endConnectorPoints();
    if (arrival.size() > 1) {
        const auto c = ElevationProfileBuilder::trackDistances(arrival);
        const double base = distAt(dists, stage->endIndex) / 1000;
        const auto alt = altitudes(arrival, stage->endIndex);
        for (std::size_t k = 0; k < arrival.size(); ++k)
            out.push_back(PlotPoint{id++, base + c[k] / 1000, alt[k], "arrivee"});
    }
    return out;
}

std::pair<double, double> chartDomain(std::span<const double> dists, Index w0, Index w1,
                                      std::span<const PlotPoint> connectorPoints)
{
    if (w0 >= w1 || w0 < 0 || !validIndex(w1, dists.size()))
        return {0, 1};
    double lo = dists[static_cast<std::size_t>(w0)] / 1000;
    double hi = dists[static_cast<std::size_t>(w1)] / 1000;
    // Connectors can reach outside the window, even below km 0, and would be cut off without this.
    for (const auto& p : connectorPoints) {
        lo = std::min(lo, p.km);
        hi = std::max(hi, p.km);
    }
    // Keeps the axis at least 10 m wide, as points that share one distance would otherwise give it
    // no length.
    return {lo, std::max(hi, lo + 0.01)};
}

bool hasStartHandle(std::span<const Stage> stages, Index stageIndex)
{
    // The first stage's start is the route's own start and has no neighbour to share it, so it
    // cannot be dragged.
    return stageAt(stages, stageIndex) && stageIndex != 0;
}

bool hasEndHandle(std::span<const Stage> stages, Index stageIndex)
{
    return stageAt(stages, stageIndex) && stageIndex + 1 != static_cast<Index>(stages.size());
}

std::optional<Handle> pickHandle(std::span<const double> dists, std::span<const Stage> stages, Index stageIndex,
                                 Index w0, Index w1, double metres)
{
    const Stage* stage = stageAt(stages, stageIndex);
    if (!stage || w0 >= w1 || dists.empty())
        return std::nullopt;
    // At least 1 m, so that the pick distance stays above zero when the window has no length.
    const double span = std::max(distAt(dists, w1) - distAt(dists, w0), 1.0);
    // A missing handle is infinitely far away: it loses against the other one, and when both are
    // missing the test below fails.
    constexpr double none = std::numeric_limits<double>::infinity();
    const double dStart = hasStartHandle(stages, stageIndex) ? std::abs(distAt(dists, stage->startIndex) - metres) : none;
    const double dEnd = hasEndHandle(stages, stageIndex) ? std::abs(distAt(dists, stage->endIndex) - metres) : none;
    // Written as a negation so that a NaN position picks nothing. In a 10 km window a drag must
    // start less than 1,200 m from a handle.
    if (!(std::min(dStart, dEnd) < handlePickFraction * span))
        return std::nullopt;
    return dEnd < dStart ? Handle::end : Handle::start;
}

std::optional<Index> moveBoundary(std::vector<Stage>& stages, Index stageIndex, Handle handle, Index index)
{
    if (!stageAt(stages, stageIndex))
        return std::nullopt;
    auto& stage = stages[static_cast<std::size_t>(stageIndex)];
    if (handle == Handle::end) {
        if (!hasEndHandle(stages, stageIndex))
            return std::nullopt;
        auto& next = stages[static_cast<std::size_t>(stageIndex + 1)];
        // With this stage at 10…50 and the next at 50…80, a request for 5 gives 11 and one for 90
        // gives 79, so each stage keeps at least one interval.
        Index i = std::max(index, stage.startIndex + 1);
        i = std::min(i, next.endIndex - 1);
        // Both stages are written together: the end of one is the start of the next, and setting
        // only one would leave a gap or an overlap.
        stage.endIndex = i;
        next.startIndex = i;
        return i;
    }
    if (!hasStartHandle(stages, stageIndex))
        return std::nullopt;
    auto& previous = stages[static_cast<std::size_t>(stageIndex - 1)];
    // The mirror case, bounded by the previous stage's start and this stage's end.
    Index i = std::max(index, previous.startIndex + 1);
    i = std::min(i, stage.endIndex - 1);
    stage.startIndex = i;
    previous.endIndex = i;
    return i;
}

Figures stageFigures(std::span<const Stage> stages, Index stageIndex, std::span<const TrackPoint> points,
                     std::span<const double> dists)
{
    // The four figures of a route (`routeFigureRule`) over departure + slice +
    // arrival: the distance walked in place over the route's own distances,
    // the climb and the moving time as the activity's figures count them.
    const Track departure = departureConnectorPoints(stages, stageIndex, points);
    std::span<const TrackPoint> slice;
    Index sliceStart = 0;
    Track arrival;
    if (const Stage* stage = stageAt(stages, stageIndex); stage && !points.empty()) {
        const Index lo = clampIndex(stage->startIndex, points.size());
        // The lower bound is lo, so a reversed stage shrinks to one point here, where
        // clampedToTrack would swap its ends. The slice therefore always holds at least one point.
        const Index hi = std::clamp(stage->endIndex, lo, lastIndex(points.size()));
        slice = points.subspan(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo + 1));
        sliceStart = lo;
        arrival = stage->endConnectorPoints();
    }
    Figures f;
    // A single point has neither length nor climb, so all figures stay 0.
    if (departure.size() + slice.size() + arrival.size() < 2)
        return f;
    // The climb is counted as the activity's figures count it (smoothed both
    // ways over the counted points), so it needs them in one track.
    Track counted;
    counted.reserve(departure.size() + slice.size() + arrival.size());
    // Joined in the order of travel, since climb and moving time depend on the sequence of the
    // points.
    counted.insert(counted.end(), departure.begin(), departure.end());
    counted.insert(counted.end(), slice.begin(), slice.end());
    counted.insert(counted.end(), arrival.begin(), arrival.end());
    // Inside the slice the metres are the route's own (its geometry's, `dists`);
    // the connectors', with the steps that join them to it, theirs.
    const auto length = [](std::span<const TrackPoint> line) {
        return line.size() < 2 ? 0.0 : ElevationProfileBuilder::trackDistances(line).back();
    };
    // The distances are used only when there is one per point; the default empty span, or one of
    // another length, leads to measuring the joined track.
    if (!slice.empty() && dists.size() == points.size()) {
        const auto lo = static_cast<std::size_t>(sliceStart);
        // The slice's first point is added so that the step from the connector to the track is
        // measured too. Without a connector one point is left, which counts 0 m.
        Track toSlice(departure.begin(), departure.end());
        toSlice.push_back(slice.front());
        Track fromSlice{slice.back()};
        fromSlice.insert(fromSlice.end(), arrival.begin(), arrival.end());
        // A 300 m departure, a slice from 12,000 to 20,000 m and a 200 m arrival give 8,500 m.
        f.distance = length(toSlice) + (dists[lo + slice.size() - 1] - dists[lo]) + length(fromSlice);
    } else {
        f.distance = length(counted);
    }
    // Only climb, descent and moving time are taken from this result; the distance set above
    // stands.
    const ActivityStats counts = ActivityStatsCalculator::compute(
        counted, {}, ActivityStatsCalculator::routeFigureRule);
    f.elevationGain = counts.elevationGain;
    f.elevationLoss = counts.elevationLoss;
    f.movingDuration = counts.movingDuration;
    return f;
}

std::int64_t roundHalfAway(double value) noexcept
{
    // Converting NaN or an infinity to an integer is undefined, so those give 0.
    return std::isfinite(value) ? static_cast<std::int64_t>(std::round(value)) : 0;
}

std::string durationText(double seconds)
{
    // Rounded before the split into hours, so 3,585 s is 60 minutes and reads "1h00", never
    // "0h60".
    const std::int64_t minutes = roundHalfAway(seconds / 60);
    return fmt::format("{}h{:02d}", minutes / 60, minutes % 60);
}

std::string kilometresText(double metres) { return fmt::format("{:.1f} km", metres / 1000); }

std::string gainText(double metres) { return fmt::format("+{} m", roundHalfAway(metres)); }

// The sign is part of the text, so the loss is passed as a positive amount.
std::string lossText(double metres) { return fmt::format("\u2212{} m", roundHalfAway(metres)); }

std::vector<std::string> detourLines(std::span<const Stage> stages, Index stageIndex)
{
    const Stage* stage = stageAt(stages, stageIndex);
    if (!stage || !hasOffTrackArrival(*stage))
        return {};
    const ActivityStats arrival = ActivityStatsCalculator::compute(
        stage->endConnectorPoints(), {}, ActivityStatsCalculator::routeFigureRule);
    // Rounded before it is added, so the total matches the lines above it: two climbs of 10.4 m
    // read 10, 10 and 20, not 21.
    const std::int64_t arrivalGain = roundHalfAway(arrival.elevationGain);
    std::vector<std::string> lines{plusLine("Arrivée du jour", arrival.distance, arrivalGain)};
    // After the last stage there is no next day, so the arrival stands alone, without a total.
    if (stageAt(stages, stageIndex + 1)) {
        const ActivityStats next = ActivityStatsCalculator::compute(
            nextDepartureConnectorPoints(stages, stageIndex), {}, ActivityStatsCalculator::routeFigureRule);
        const std::int64_t nextGain = roundHalfAway(next.elevationGain);
        lines.push_back(plusLine("Départ du lendemain", next.distance, nextGain));
        // Distances, unlike gains, are added unrounded: 1,240 m twice reads 1.2, 1.2 and 2.5 km.
        lines.push_back(plusLine("Coût total du détour", arrival.distance + next.distance, arrivalGain + nextGain));
    }
    return lines;
}

std::string departureLine(std::span<const TrackPoint> connector)
{
    // Counted and rounded as in detourLines, so one connector shows the same numbers in both
    // texts.
    const ActivityStats stats = ActivityStatsCalculator::compute(
        Track(connector.begin(), connector.end()), {}, ActivityStatsCalculator::routeFigureRule);
    return plusLine("Raccord de départ", stats.distance, roundHalfAway(stats.elevationGain))
         + " — plus court chemin pour rejoindre la trace depuis l'arrivée de l'étape précédente.";
}

} // namespace corvel::StageEditorMath
