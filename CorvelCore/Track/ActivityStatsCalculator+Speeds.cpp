#include "CorvelCore/Track/ActivityStatsCalculator+Rules.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/PlausibleSpeeds.h"

namespace corvel::ActivityStatsCalculator::rules {

// The same position twice: a receiver that repeats its last fix.
bool sameFix(const TrackPoint& a, const TrackPoint& b)
{
    return a.latitude == b.latitude && a.longitude == b.longitude;
}

// The top speed of each point's leg: the type's, or in a recording of several
// sports the leg's own.
std::vector<double> topSpeeds(std::size_t n, const FigureRule& rule, const DeviceTotals& device)
{
    std::vector<double> top(n, PlausibleSpeeds::topSpeed(rule.type));
    for (std::size_t k = 0; k < device.legs.size(); ++k) {
        const std::size_t from = std::min(device.legs[k].firstPoint, n);
        const std::size_t to = k + 1 < device.legs.size() ? std::min(device.legs[k + 1].firstPoint, n) : n;
        std::fill(top.begin() + static_cast<std::ptrdiff_t>(from), top.begin() + static_cast<std::ptrdiff_t>(to),
                  PlausibleSpeeds::topSpeed(device.legs[k].type));
    }
    return top;
}

// For each point, how many steps up to it tell no speed: the step into a
// part that is a break, across which the recorder was off, and a position
// error, a step faster than the activity can go. Two points of the same count
// are joined by speed steps.
std::vector<std::size_t> speedRuns(const Track& points, const std::vector<double>& d,
                                   std::span<const std::size_t> breaks, const std::vector<double>& topSpeed)
{
    const std::size_t n = points.size();
    std::vector<std::size_t> run(n, 0);
    // A receiver that repeats its fix covers the ground of the whole hold in
    // one step, whichever way the hold is read: a step into a held fix or out
    // of one is judged over the hold's time as well, from the first point of
    // the fix before it to the last of the fix after it.
    std::vector<bool> cutAt(n, false);
    for (const std::size_t b : breaks)
        if (b < n)
            cutAt[b] = true;
    const auto holds = [&](std::size_t i, std::size_t j) {
        return !cutAt[j] && points[i].timestamp && points[j].timestamp && sameFix(points[i], points[j]);
    };
    std::vector<std::size_t> first(n, 0);
    std::vector<std::size_t> last(n, n - 1);
    for (std::size_t i = 0; i < n; ++i)
        first[i] = i > 0 && holds(i - 1, i) ? first[i - 1] : i;
    for (std::size_t i = n; i-- > 0;)
        last[i] = i + 1 < n && holds(i, i + 1) ? last[i + 1] : i;
    for (std::size_t i = 1; i < n; ++i) {
        bool cut = cutAt[i];
        if (!cut && !holds(i - 1, i)) {
            const std::size_t from = first[i - 1];
            const std::size_t to = last[i];
            if (const auto dt = timedStepSeconds(points[from], points[to]))
                cut = d[to] - d[from] > std::max(topSpeed[i - 1], topSpeed[i]) * std::max(*dt, 1.0);
        }
        run[i] = run[i - 1] + (cut ? 1 : 0);
    }
    return run;
}

// A position error the positions prove: a point off the line between its
// neighbours by more than a receiver's usual scatter, reached and left with
// an acceleration no rider or runner makes (out and back in a step or two, or
// a standstill turned into a dash in a second). A sprint builds up over
// seconds; a hairpin is taken slowly or with points close together.
constexpr double largestAcceleration = 10.0;  // m/s², about 1 g
constexpr double receiverScatter = 10.0;      // metres

struct LocalPoint {
    double east = 0;
    double north = 0;
};

LocalPoint local(const TrackPoint& p, const TrackPoint& origin)
{
    constexpr double radians = std::numbers::pi / 180;
    const double east = (p.longitude - origin.longitude) * radians * std::cos(origin.latitude * radians);
    const double north = (p.latitude - origin.latitude) * radians;
    return {east * GeoMath::earthRadius, north * GeoMath::earthRadius};
}

// For each point, whether it is such an error (judged against the timed
// points before and after it, within its speed run).
std::vector<bool> positionErrors(const Track& points, const std::vector<std::size_t>& run)
{
    const std::size_t n = points.size();
    std::vector<bool> error(n, false);
    // A fix held is one position, from its first point to its last: reached
    // at the first and left at the last, whichever way it is read, and where
    // it would be moving evenly judged at the middle of its hold.
    std::optional<std::size_t> before;  // the last point of the position before
    std::optional<std::size_t> here;    // the first point of the position judged
    std::optional<std::size_t> hereEnd; // and its last
    for (std::size_t j = 0; j < n; ++j) {
        if (!points[j].timestamp)
            continue;
        if (here && sameFix(points[*here], points[j])) {
            hereEnd = j;
            continue;
        }
        if (before && here && run[*before] == run[j]) {
            const TrackPoint& a = points[*before];
            const TrackPoint& b = points[*here];
            const TrackPoint& c = points[j];
            const auto t1 = timedStepSeconds(a, b);
            const auto t2 = timedStepSeconds(points[*hereEnd], c);
            const auto hold = *hereEnd == *here ? std::optional<double>(0.0)
                                                : timedStepSeconds(b, points[*hereEnd]);
            if (t1 && t2 && hold) {
                const double s1 = *t1 + *hold / 2;
                const double s2 = *t2 + *hold / 2;
                const LocalPoint pb = local(b, a);
                const LocalPoint pc = local(c, a);
                // Where b would be, moving evenly from a to c.
                const double f = s1 / (s1 + s2);
                const double off = std::hypot(pb.east - f * pc.east, pb.north - f * pc.north);
                const double acceleration = 2 * off / (s1 * s2);
                if (off > receiverScatter && acceleration > largestAcceleration)
                    for (std::size_t k = *here; k <= *hereEnd; ++k)
                        error[k] = error[k] || (points[k].timestamp && sameFix(points[k], b));
            }
        }
        if (here && timedStepSeconds(points[*hereEnd], points[j])) {
            before = hereEnd;
            here = j;
            hereEnd = j;
        } else if (!here) {
            here = j;
            hereEnd = j;
        }
    }
    return error;
}

// The best speed over at least 5 s of the moving steps, leaving out every
// window with a step to or from a position error (`errors[k]`, the error steps
// among 1 … k) and every one across a step that tells no speed (`runs[k]`,
// speedRuns() of step k's points). Every window from a step to the first that
// is long enough, and from a step to the end, is a candidate, and so is every
// window from a step back to the first long enough and from the start: the
// candidates read backwards are the same, and without errors the moving steps
// cut greedily into such windows, the last one running to the end, are made
// of candidates, so the best is never below the average. With `points`, a
// window of steps between consecutive timed points covers no more than the
// ground from its first position to its last: the steps of positions that
// wander add their scatter across the way as well.
double bestWindow(const MovingSteps& steps, const std::vector<std::size_t>& runs,
                  const std::vector<std::size_t>& errors, const Track* points)
{
    const std::vector<double>& seconds = steps.seconds;
    const std::vector<double>& metres = steps.metres;
    const std::size_t n = seconds.size();
    if (n < 2)
        return 0;
    const double total = seconds.back();
    const double ground = points ? heldGround : 0.0;
    if (total < speedWindow || metres.back() < ground)
        return total > 0 ? metres.back() / total : 0;
    double best = 0;
    const auto consider = [&](std::size_t i, std::size_t j) {
        // A held fix is one position: a window takes it whole or not at all.
        if (errors[j] != errors[i] || runs[i + 1] != runs[j] || steps.held[i] || (j + 1 < n && steps.held[j + 1]))
            return;
        double along = metres[j] - metres[i];
        if (points && steps.across[j] == steps.across[i])
            along = std::min(along, GeoMath::haversineDistance((*points)[steps.from[i + 1]], (*points)[steps.to[j]]));
        best = std::max(best, along / (seconds[j] - seconds[i]));
    };
    std::size_t j = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        j = std::max(j, i + 1);
        while (j < n && (seconds[j] - seconds[i] < speedWindow || metres[j] - metres[i] < ground))
            ++j;
        if (j == n)
            break;
        consider(i, j);
        consider(i, n - 1);
    }
    std::size_t i = n - 1;
    for (std::size_t k = n - 1; k >= 1; --k) {
        i = std::min(i, k - 1);
        while (i > 0 && (seconds[k] - seconds[i] < speedWindow || metres[k] - metres[i] < ground))
            --i;
        if (seconds[k] - seconds[i] < speedWindow || metres[k] - metres[i] < ground)
            break;
        consider(i, k);
        consider(0, k);
    }
    return best;
}

// For each point, whether it comes within the first seconds after the
// receiver lost the sky (a tunnel, a building): a gap in the fixes far longer
// than the track's usual step, after which a fix converges over several
// seconds from far off onto the path, at a speed nobody moved at: the side of
// the gap whose first seconds go faster than the other side's by a quarter,
// which read backwards is the same side.
constexpr double lostSkySeconds = 10.0;
constexpr double lostSkySteps = 5.0;
constexpr double settleSeconds = 12.0;
constexpr double convergingShare = 1.25;

std::vector<bool> settling(const Track& points)
{
    std::vector<double> steps;
    std::optional<std::size_t> previous;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!points[i].timestamp)
            continue;
        if (previous)
            if (const auto dt = timedStepSeconds(points[*previous], points[i]))
                steps.push_back(*dt);
        previous = i;
    }
    std::vector<bool> out(points.size(), false);
    if (steps.empty())
        return out;
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
    const double gap = std::max(lostSkySeconds, lostSkySteps * steps[steps.size() / 2]);
    // The timed points in order; each gap's two sides: the first seconds
    // after it, and, read backwards, the last before it.
    std::vector<std::size_t> timed;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (points[i].timestamp)
            timed.push_back(i);
    const auto side = [&](std::size_t at, bool after) {
        std::size_t k = at;
        while (after ? k + 1 < timed.size() : k > 0) {
            const std::size_t next = after ? k + 1 : k - 1;
            const double dt = std::fabs(secondsBetween(*points[timed[at]].timestamp, *points[timed[next]].timestamp));
            if (dt >= settleSeconds)
                break;
            k = next;
        }
        return k;
    };
    const auto speedOver = [&](std::size_t a, std::size_t b) {
        const auto dt = timedStepSeconds(points[timed[std::min(a, b)]], points[timed[std::max(a, b)]]);
        return dt ? GeoMath::haversineDistance(points[timed[a]], points[timed[b]]) / *dt : 0.0;
    };
    for (std::size_t k = 1; k < timed.size(); ++k) {
        const auto dt = timedStepSeconds(points[timed[k - 1]], points[timed[k]]);
        if (!dt || *dt <= gap)
            continue;
        const std::size_t afterEnd = side(k, true);
        const std::size_t beforeStart = side(k - 1, false);
        const double after = speedOver(k, afterEnd);
        const double before = speedOver(beforeStart, k - 1);
        // The converging side moves faster than the other: a fix that comes
        // from far off. Neither when they agree.
        if (after > convergingShare * before)
            for (std::size_t q = k; q <= afterEnd; ++q)
                out[timed[q]] = true;
        else if (before > convergingShare * after)
            for (std::size_t q = beforeStart; q < k; ++q)
                out[timed[q]] = true;
    }
    return out;
}

} // namespace corvel::ActivityStatsCalculator::rules
