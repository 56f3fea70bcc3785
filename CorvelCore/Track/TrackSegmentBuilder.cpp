/*
 * Cuts a track into named segments by distance, elevation gain, duration or phase. The first three
 * walk the points once, close a segment at the first point where the measure since the last cut
 * reaches the step, start the next one at that same point, and add what remains at the end. The
 * phase split works on the steps between points instead: it classes each step, groups equal
 * neighbours into runs, lets RunAbsorber dissolve the short ones, and only then turns runs into
 * point ranges.
 */
#include "CorvelCore/Track/TrackSegmentBuilder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <queue>
#include <tuple>

#include <fmt/format.h>

#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/GeoMath.h"

namespace corvel::TrackSegmentBuilder {

namespace {

constexpr double elevationThreshold = 3.0;  // metres of smoothed climb or drop

// The whole number nearest to x, halves away from zero, as text.
std::string nearestText(double x)
{
    // Adding 0.0 turns a negative zero into a plain one, so that -0.3 does not come out as "-0".
    return Numbers::formatFixed(std::round(x) + 0.0, 0);
}

TrackSegment newSegment(std::string name, std::size_t from, std::size_t to)
{
    return TrackSegment(Uuid::random(), std::move(name), static_cast<std::int64_t>(from),
                        static_cast<std::int64_t>(to));
}

std::optional<double> pointSeconds(const Track& track, std::int64_t index)
{
    const auto& t = track[static_cast<std::size_t>(index)].timestamp;
    if (!t)
        return std::nullopt;
    return secondsSince1970(*t);
}

// Groups equal neighbouring phases: flat, flat, ascent gives a flat run over steps 0 to 1 and an
// ascent run over step 2. Neighbouring runs therefore differ in phase, which absorb keeps true.
std::vector<Run> stepRuns(const std::vector<TrackPhase>& phases)
{
    std::vector<Run> runs;
    for (std::size_t k = 0; k < phases.size(); ++k) {
        const auto step = static_cast<std::int64_t>(k);
        if (!runs.empty() && runs.back().phase == phases[k])
            runs.back().end = step;
        else
            runs.push_back({phases[k], step, step});
    }
    return runs;
}

// Absorbs the short runs one at a time, shortest first. Each absorption only
// changes the absorbing neighbour and may join the two runs that become
// adjacent, so the runs live in a linked list and the short ones in a heap
// whose stale entries are skipped: n log n instead of rescanning the list
// after every absorption.
class RunAbsorber {
public:
    // Keeps a reference to the track, which must outlive the absorber. A node's index is its run's
    // original position and stays valid throughout, because nodes are unlinked but never erased.
    RunAbsorber(const Track& track, std::vector<Run> runs, double minDuration)
        : track_(track), minDuration_(minDuration)
    {
        const std::size_t n = runs.size();
        nodes_.resize(n);
        for (std::size_t r = 0; r < n; ++r) {
            nodes_[r].run = runs[r];
            nodes_[r].prev = r == 0 ? none : r - 1;
            nodes_[r].next = r + 1 == n ? none : r + 1;
        }
        alive_ = n;
        for (std::size_t r = 0; r < n; ++r)
            offer(r);
    }

    // With a minimum of 90 s, take an ascent of 200 s, a flat run of 20 s and an ascent of 150 s.
    // The flat run is popped and joins the first ascent, the longer neighbour; the two ascents
    // then touch and become one run, and the loop ends with a single run alive.
    std::vector<Run> absorb()
    {
        while (alive_ >= 2) {
            const auto shortest = popShortest();
            if (!shortest)
                break;
            const std::size_t x = *shortest;
            const std::size_t p = nodes_[x].prev;
            const std::size_t q = nodes_[x].next;
            // At least two runs are alive here, so x has a neighbour on one side or the other and
            // the choice is never none.
            const std::size_t chosen = chooseNeighbour(p, q);
            if (chosen == p)
                nodes_[p].run.end = nodes_[x].run.end;
            else
                nodes_[q].run.start = nodes_[x].run.start;
            unlink(x);
            std::size_t changed = chosen;
            // Once x is gone, p and q are adjacent. Joining them when their phases match keeps
            // neighbouring runs different; p takes q's end, which covers x's steps whichever
            // neighbour absorbed them.
            if (alive_ >= 2 && p != none && q != none && nodes_[p].run.phase == nodes_[q].run.phase) {
                nodes_[p].run.end = nodes_[q].run.end;
                unlink(q);
                changed = p;
            }
            // The run's bounds have changed, so its older heap entries carry a wrong duration. The
            // new version makes popShortest skip them, and the run is offered again in case it is
            // still too short.
            ++nodes_[changed].version;
            offer(changed);
        }
        std::vector<Run> out;
        out.reserve(alive_);
        std::size_t r = 0;
        while (r < nodes_.size() && !nodes_[r].alive)
            ++r;  // runs keep their order, so the first alive one is the head
        // The end of the list is none, the largest size_t, which also fails this bounds test.
        for (; r < nodes_.size(); r = nodes_[r].next)
            out.push_back(nodes_[r].run);
        return out;
    }

private:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    struct Node {
        Run run;
        std::size_t prev = none;
        std::size_t next = none;
        bool alive = true;
        // Raised whenever the run's bounds change; a heap entry counts only while its copy equals
        // this value.
        unsigned version = 0;
    };
    // Smallest duration first, then first in track order.
    using Entry = std::tuple<double, std::int64_t, std::size_t, unsigned>;

    // Step k ends at point k + 1, so a run lasts from the time of point run.start to that of point
    // run.end + 1. Without both times there is no duration.
    std::optional<double> duration(const Run& run) const
    {
        const auto a = pointSeconds(track_, run.start);
        const auto b = pointSeconds(track_, run.end + 1);
        if (!a || !b)
            return std::nullopt;
        return *b - *a;
    }

    // A run without a time at either end counts as the longest possible.
    double durationOrLongest(std::size_t r) const
    {
        return duration(nodes_[r].run).value_or(std::numeric_limits<double>::max());
    }

    void offer(std::size_t r)
    {
        const Run& run = nodes_[r].run;
        // A pause is never queued, however short. It can only grow or be joined to another pause.
        if (run.phase == TrackPhase::pause)
            return;
        const auto d = duration(run);
        // A run of exactly the minimum duration stays, and so does one whose duration is unknown.
        if (d && *d < minDuration_)
            heap_.push({*d, run.start, r, nodes_[r].version});
    }

    std::optional<std::size_t> popShortest()
    {
        // Entries of absorbed or changed runs are left in the heap and dropped here as they
        // surface, since a priority queue cannot remove from its middle.
        while (!heap_.empty()) {
            const auto [d, start, r, version] = heap_.top();
            heap_.pop();
            if (nodes_[r].alive && nodes_[r].version == version)
                return r;
        }
        return std::nullopt;
    }

    // Neighbours that are not pauses count first; pauses only when no other is there.
    std::size_t chooseNeighbour(std::size_t p, std::size_t q) const
    {
        const bool pMoves = p != none && nodes_[p].run.phase != TrackPhase::pause;
        const bool qMoves = q != none && nodes_[q].run.phase != TrackPhase::pause;
        bool pCounts = p != none;
        bool qCounts = q != none;
        if (pMoves || qMoves) {
            pCounts = pMoves;
            qCounts = qMoves;
        }
        // The longer neighbour wins. On equal durations, including two unknown ones, the strict
        // comparison picks p, the earlier run.
        if (pCounts && qCounts)
            return durationOrLongest(q) > durationOrLongest(p) ? q : p;
        return pCounts ? p : q;
    }

    // Only the neighbours' links are rewritten. Each call lowers alive_ by one, so a node must be
    // unlinked no more than once.
    void unlink(std::size_t r)
    {
        Node& node = nodes_[r];
        if (node.prev != none)
            nodes_[node.prev].next = node.next;
        if (node.next != none)
            nodes_[node.next].prev = node.prev;
        node.alive = false;
        --alive_;
    }

    const Track& track_;
    double minDuration_;
    std::vector<Node> nodes_;
    std::size_t alive_ = 0;
    // std::greater puts the smallest entry on top, where the default order would give the longest
    // run.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap_;
};

} // namespace

std::string formatKilometres(double metres)
{
    // Rounding to tenths comes before the test for a whole number: 4960 m gives 50 tenths and so
    // "5", while 12340 m gives 123 tenths and so "12,3".
    const double tenths = std::round(metres / 100) + 0.0;
    if (std::fmod(tenths, 10) == 0)
        return Numbers::formatFixed(tenths / 10 + 0.0, 0);
    return Numbers::frenchDecimal(tenths / 10, 1);
}

std::string distanceRangeName(double fromMetres, double toMetres)
{
    return "Km " + formatKilometres(fromMetres) + " \u2013 " + formatKilometres(toMetres);
}

std::string elevationRangeName(double fromGain, double toGain)
{
    return "D+ " + nearestText(fromGain) + " \u2013 " + nearestText(toGain) + " m";
}

std::string formatHoursMinutes(double seconds)
{
    // Rounding to whole minutes before splitting lets the carry reach the hours: 3570 s is 59.5
    // minutes, rounds to 60 and gives "1h00", never "0h60".
    double minutes = std::round(seconds / 60);
    // Keeps the conversion defined for absurd inputs.
    if (!std::isfinite(minutes))
        minutes = 0;
    minutes = std::clamp(minutes, -9.0e15, 9.0e15);
    const auto m = static_cast<std::int64_t>(minutes);
    return fmt::format("{}h{:02}", m / 60, m % 60);
}

std::vector<TrackSegment> splitByDistance(const Track& track, double step, std::span<const std::size_t> partStarts)
{
    std::vector<TrackSegment> out;
    // Written as a negation so that a step that is not a number is turned away along with zero and
    // negative ones.
    if (track.size() < 2 || !(step > 0))
        return out;
    const std::vector<double> along = ElevationProfileBuilder::trackDistances(track, partStarts);
    double c = 0;
    double b = 0;
    std::size_t e = 0;
    for (std::size_t i = 1; i < track.size(); ++i) {
        c = along[i];
        // Cuts fall on recorded points, so a segment may exceed the step, and the next one is
        // measured from the actual cut. With a step of 1000 and points at 0, 600, 1100, 1900 and
        // 2150 m, the cuts are at 1100 and 2150.
        if (c - b >= step) {
            out.push_back(newSegment(distanceRangeName(b, c), e, i));
            b = c;
            e = i;
        }
    }
    // The remainder may be shorter than the step; there is none when the last cut fell on the last
    // point.
    if (e < track.size() - 1)
        out.push_back(newSegment(distanceRangeName(b, c), e, track.size() - 1));
    return out;
}

std::vector<TrackSegment> splitByElevationGain(const Track& track, double step)
{
    std::vector<TrackSegment> out;
    const std::size_t n = track.size();
    if (n < 2 || !(step > 0))
        return out;
    // Altitudes carried forward over gaps, and back before the first one.
    std::vector<double> a(n, 0.0);
    std::optional<double> first;
    for (const auto& p : track)
        if (p.altitude) {
            first = p.altitude;
            break;
        }
    // A track without altitudes is treated as level at 0 and gives one segment with no gain.
    double last = first.value_or(0);
    for (std::size_t i = 0; i < n; ++i) {
        if (track[i].altitude)
            last = *track[i].altitude;
        a[i] = last;
    }
    double r = a[0];
    double ref = r;
    double total = 0;
    double segmentStartGain = 0;
    double gain = 0;
    std::size_t e = 0;
    for (std::size_t v = 1; v < n; ++v) {
        // Exponential smoothing: each altitude counts for a fifth. From a level 100 m, two points
        // at 120 m give 104 and then 107.2, adding gains of 4 and 3.2.
        r = 0.2 * a[v] + 0.8 * r;
        const double d = r - ref;
        // ref moves only once the smoothed height is a full threshold away, so small wobbles add
        // nothing while a slow climb still builds up. A drop moves ref without adding gain, so
        // that the next climb is counted from the lower ground.
        if (d >= elevationThreshold) {
            gain += d;
            total += d;
            ref = r;
        } else if (d <= -elevationThreshold) {
            ref = r;
        }
        if (gain >= step) {
            out.push_back(newSegment(elevationRangeName(segmentStartGain, total), e, v));
            segmentStartGain = total;
            e = v;
            // Only the gain since the cut restarts. total runs on for the names, and r and ref
            // continue so that smoothing is not disturbed at the boundary.
            gain = 0;
        }
    }
    if (e < n - 1)
        out.push_back(newSegment(elevationRangeName(segmentStartGain, total), e, n - 1));
    return out;
}

std::vector<TrackSegment> splitByDuration(const Track& track, double step)
{
    std::vector<TrackSegment> out;
    const std::size_t n = track.size();
    if (n < 2 || !(step > 0))
        return out;
    std::optional<Date> origin;
    for (const auto& p : track)
        if (p.timestamp) {
            origin = p.timestamp;
            break;
        }
    if (!origin)
        return out;
    // Times count from the first timed point; untimed points before it still belong to the first
    // segment.
    double segmentStart = 0;
    double lastElapsed = 0;
    std::size_t e = 0;
    for (std::size_t i = 1; i < n; ++i) {
        // An untimed point cannot be a cut but stays inside the current segment.
        if (!track[i].timestamp)
            continue;
        lastElapsed = secondsBetween(*origin, *track[i].timestamp);
        // With a step of 600 and elapsed times of 0, 400, 700 and 1250 s, the cut is at 700; the
        // remaining 550 s form the last segment, named "0h12 – 0h21".
        if (lastElapsed - segmentStart >= step) {
            out.push_back(newSegment(formatHoursMinutes(segmentStart) + " \u2013 " + formatHoursMinutes(lastElapsed),
                                     e, i));
            segmentStart = lastElapsed;
            e = i;
        }
    }
    if (e < n - 1)
        out.push_back(newSegment(formatHoursMinutes(segmentStart) + " \u2013 " + formatHoursMinutes(lastElapsed),
                                 e, n - 1));
    return out;
}

std::vector<TrackSegment> splitByPhase(const Track& track, double minPauseDuration, double pauseRadius,
                                       double flatThreshold, double minPhaseDuration,
                                       std::span<const std::size_t> partStarts)
{
    const std::size_t n = track.size();
    if (n < 2)
        return {};
    const ElevationProfile everyPoint = ElevationProfileBuilder::buildAllPoints(track, partStarts);
    const std::vector<bool> paused = ElevationProfileBuilder::pauseMask(everyPoint, minPauseDuration, pauseRadius);
    // Slopes only when every point has an altitude; otherwise every moving step is flat.
    const bool everyAltitude = std::all_of(track.begin(), track.end(), [](const TrackPoint& p) { return p.altitude.has_value(); });
    const std::vector<double> profileSlopes = everyAltitude ? ElevationProfileBuilder::slopes(track, partStarts) : std::vector<double>{};
    // The size check guards the indexing below; without one slope per point, each step counts as
    // level.
    const bool withSlopes = profileSlopes.size() == n;

    std::vector<TrackPhase> phases(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const double slope = withSlopes ? profileSlopes[k] : 0.0;
        // A pause goes before slope, so standing still on a hillside is not a climb. A slope
        // exactly at the threshold is flat.
        if (paused[k])
            phases[k] = TrackPhase::pause;
        else if (slope > flatThreshold)
            phases[k] = TrackPhase::ascent;
        else if (slope < -flatThreshold)
            phases[k] = TrackPhase::descent;
        else
            phases[k] = TrackPhase::flat;
    }
    std::vector<Run> runs = stepRuns(phases);
    if (runs.size() >= 2)
        runs = RunAbsorber(track, std::move(runs), minPhaseDuration).absorb();
    return segmentsFromRuns(runs);
}

// Steps 3 to 5 cover points 3 to 6, and the next run, starting at step 6, begins at point 6: this
// is how neighbours share their boundary point.
TrackSegment makeSegment(const Run& run, int number)
{
    return TrackSegment(Uuid::random(), fmt::format("{} {}", label(run.phase), number), run.start,
                        run.end + 1, run.phase);
}

std::vector<TrackSegment> segmentsFromRuns(const std::vector<Run>& runs)
{
    // One counter per phase, indexed by the enum's value, so each phase is numbered from 1 on its
    // own. The values must stay within 0 to 3; a further phase needs a larger array.
    std::array<int, 4> counts{};
    std::vector<TrackSegment> out;
    out.reserve(runs.size());
    for (const Run& run : runs)
        out.push_back(makeSegment(run, ++counts[static_cast<std::size_t>(run.phase)]));
    return out;
}

} // namespace corvel::TrackSegmentBuilder
