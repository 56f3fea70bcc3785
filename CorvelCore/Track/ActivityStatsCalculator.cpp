#include "CorvelCore/Track/ActivityStatsCalculator.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/PlausibleSpeeds.h"
#include "CorvelCore/Track/StillStretches.h"

namespace corvel::ActivityStatsCalculator {

namespace {

constexpr double speedWindow = 5.0;     // seconds
// A phone's positions wander a few metres (about 3 m apart over a minute),
// along the way as well as across it: over a window of ground G the speed is
// off by up to about three times that over G, so a maximum of positions
// alone within a tenth of the truth holds over 100 m (as well as 5 s): a
// walker's over more than a minute, a sprinter's over ten seconds.
constexpr double heldGround = 100.0;    // metres
// The climb: altitudes smoothed over 30 m of ground each side, then every
// change of at least 1 m counted. Measured against what devices' altimeters
// counted of the same recordings (their points read as a GPX or TCX file
// would give them): about their ascent, where 15 m and 3 m counted a fifth
// less and noisy phone altitudes still count little more.
constexpr double climbWindow = 30.0;    // metres each side
constexpr double climbThreshold = 1.0;  // metres
constexpr double altitudeScatter = 5.0; // metres
// A step slower than walking is no motion: a stop the positions show,
// whatever the pause rule says.
constexpr double slowestMotion = 0.5;   // m/s
// A receiver's scatter between consecutive fixes is as much as a walker's
// step: of positions alone, a step between consecutive timed fixes is motion
// when the way from the first position within 2 s before it to the last
// within 2 s after it goes faster than walking's slowest (not a car at a red
// light, nor a phone held still for less than a stop's least time), and none
// within a still stretch. Centred on the step, so the same read backwards; a
// sparser recording's step is judged alone.
constexpr double motionReach = 2.0;     // seconds each side

using ElevationProfileBuilder::timedStepSeconds;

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
    std::vector<std::size_t> run(points.size(), 0);
    auto part = breaks.begin();
    // The first point of the fix held up to the previous point: a receiver
    // that repeats its fix covers the ground of the whole hold in one step.
    std::size_t held = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        while (part != breaks.end() && *part < i)
            ++part;
        bool cut = part != breaks.end() && *part == i;
        if (!sameFix(points[i - 1], points[held]) || !points[i - 1].timestamp || !points[held].timestamp)
            held = i - 1;
        if (!cut)
            if (const auto dt = timedStepSeconds(points[held], points[i]))
                cut = d[i] - d[held] > std::max(topSpeed[i - 1], topSpeed[i]) * std::max(*dt, 1.0);
        if (cut)
            held = i;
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
    std::optional<std::size_t> before;
    std::optional<std::size_t> here;
    for (std::size_t j = 0; j < n; ++j) {
        // A fix held is one position: judged from its first point.
        if (!points[j].timestamp || (here && sameFix(points[*here], points[j])))
            continue;
        if (before && here && run[*before] == run[j]) {
            const TrackPoint& a = points[*before];
            const TrackPoint& b = points[*here];
            const TrackPoint& c = points[j];
            const auto t1 = timedStepSeconds(a, b);
            const auto t2 = timedStepSeconds(b, c);
            if (t1 && t2) {
                const LocalPoint pb = local(b, a);
                const LocalPoint pc = local(c, a);
                // Where b would be, moving evenly from a to c.
                const double f = *t1 / (*t1 + *t2);
                const double off = std::hypot(pb.east - f * pc.east, pb.north - f * pc.north);
                const double acceleration = 2 * off / (*t1 * *t2);
                if (off > receiverScatter && acceleration > largestAcceleration)
                    error[*here] = true;
            }
        }
        if (here && timedStepSeconds(points[*here], points[j])) {
            before = here;
            here = j;
        } else if (!here) {
            here = j;
        }
    }
    return error;
}

// The moving steps taken end to end: their running time and distance (from
// 0), each step's first and last point, and how many of them up to each run
// across points of no time of their own (their way between is known, not its
// pace).
struct MovingSteps {
    std::vector<double> seconds{0.0};
    std::vector<double> metres{0.0};
    std::vector<std::size_t> from{0};
    std::vector<std::size_t> to{0};
    std::vector<std::size_t> across{0};
};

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
        if (errors[j] != errors[i] || runs[i + 1] != runs[j])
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

// Gain and loss of one part's smoothed altitudes with hysteresis, in the
// given direction; with `counted`, also what was counted once each altitude
// was passed, by the altitudes' own order.
std::pair<double, double> climbOneWay(std::span<const double> altitudes, bool reversed,
                                      std::vector<std::pair<double, double>>* counted = nullptr)
{
    double gain = 0;
    double loss = 0;
    const std::size_t n = altitudes.size();
    if (n == 0)
        return {0, 0};
    if (counted)
        counted->assign(n, {0, 0});
    double reference = altitudes[reversed ? n - 1 : 0];
    for (std::size_t k = 1; k < n; ++k) {
        const std::size_t at = reversed ? n - 1 - k : k;
        const double altitude = altitudes[at];
        const double change = altitude - reference;
        if (change >= climbThreshold) {
            gain += change;
            reference = altitude;
        } else if (change <= -climbThreshold) {
            loss += -change;
            reference = altitude;
        }
        if (counted)
            (*counted)[at] = {gain, loss};
    }
    return {gain, loss};
}

// A distance the device measured that the GPS path misses by this factor
// either way is the sounder one, with the time its timer ran: positions that
// zigzag in the water, or a receiver that lost the sky.
constexpr double grossDisagreement = 1.5;

// The device's totals describe the recording its points make when its timer
// ran at least most of their moving time and the points last no longer than
// its session did (its elapsed time), or, where it gives no elapsed time (a
// TCX file's laps), when its timer ran at most about their duration. Laps or
// sessions far shorter, or far longer than the points (a lap counted over
// days, points of another outing), are another count, and the points hold.
bool describesThePoints(const DeviceTotals& device, const ActivityStats& points)
{
    if (!device.timer || !(*device.timer > 0) || *device.timer < 0.8 * points.movingDuration - 60)
        return false;
    if (device.elapsed && *device.elapsed > 0)
        return points.duration <= 1.1 * *device.elapsed + 60;
    return *device.timer <= 1.1 * points.duration + 60;
}

// Where the device's own count of the same recording is sounder than the
// points: its elapsed time holds from the start it recorded, before any
// position came, its timer bounds the moving time (it stopped at every stop
// it saw), its climb is that of its own altimeter, a maximum above its own top
// speed is one its speeds contradict, and a swim's positions, or a path far from
// what it measured, leave the distance to it, with the time its timer ran and
// its speeds, which the positions' steps cannot tell either; never speeds the
// activity cannot reach.
void withDevice(ActivityStats& s, const DeviceTotals& device, const FigureRule& rule)
{
    if (!describesThePoints(device, s))
        return;
    if (device.elapsed && *device.elapsed > s.duration)
        s.duration = *device.elapsed;
    if (s.movingDuration > *device.timer) {
        const double metres = s.avgSpeed * s.movingDuration;
        s.movingDuration = *device.timer;
        s.avgSpeed = metres / s.movingDuration;
    }
    if (device.ascent && device.descent) {
        s.elevationGain = *device.ascent;
        s.elevationLoss = *device.descent;
    }
    if (device.maxSpeed && *device.maxSpeed > 0 && s.maxSpeed > *device.maxSpeed)
        s.maxSpeed = *device.maxSpeed;
    if (!device.distance || !(*device.distance > 0))
        return;
    const double measured = *device.distance;
    const bool apart = s.distance > measured * grossDisagreement || measured > s.distance * grossDisagreement;
    if (!device.swim && !apart) {
        // Nearer, the device's own reading of the same fixes (filtered as it
        // took them, or a wheel's or a stride's count) is the ground its owner
        // saw, and the positions' scatter adds none to it; the moving time
        // stands, the average follows the ground.
        if (s.distance > 0 && s.movingDuration > 0
            && measured / s.movingDuration <= PlausibleSpeeds::topSpeed(rule.type)) {
            s.avgSpeed *= measured / s.distance;
            s.distance = measured;
        }
        return;
    }
    ActivityStats totals = s;
    totals.distance = measured;
    totals.movingDuration = std::min(*device.timer, s.duration);
    if (totals.movingDuration > 0)
        totals.avgSpeed = measured / totals.movingDuration;
    // The steps that measure the maximum are the positions' the device
    // proved wrong: its own maximum, or none above its average. Its maximum is
    // judged alone: a wrist's artefact above what the activity reaches (an arm
    // out of the water) leaves its distance, elapsed time and timer standing.
    const double deviceMax = device.maxSpeed.value_or(0);
    totals.maxSpeed =
        PlausibleSpeeds::isPlausible(totals.avgSpeed, deviceMax, rule.type) ? std::max(deviceMax, totals.avgSpeed)
                                                                             : totals.avgSpeed;
    if (PlausibleSpeeds::isPlausible(totals.avgSpeed, totals.maxSpeed, rule.type))
        s = totals;
}

} // namespace

std::string stamp(const FigureRule& rule)
{
    // The rule's numbers and the type's stored key; a new way of computing
    // the figures takes a new leading word.
    return "figures-4;" + Numbers::format(rule.pauses.thresholdSeconds()) + ";"
        + Numbers::format(rule.pauses.radiusMeters) + ";" + std::string(rawValue(rule.type));
}

BoundingBox boundingBox(const Track& points)
{
    if (points.empty())
        return BoundingBox::zero();
    BoundingBox box{points[0].latitude, points[0].latitude, points[0].longitude, points[0].longitude};
    for (const auto& p : points) {
        box.minLatitude = std::min(box.minLatitude, p.latitude);
        box.maxLatitude = std::max(box.maxLatitude, p.latitude);
        box.minLongitude = std::min(box.minLongitude, p.longitude);
        box.maxLongitude = std::max(box.maxLongitude, p.longitude);
    }
    return box;
}

double maxSpeed(const Track& points)
{
    return compute(points, {}, routeFigureRule).maxSpeed;
}

namespace {
// Gain and loss, part by part between `breaks`, `d` the ground covered at
// each point; with `upTo`, also the climb counted up to each point.
std::pair<double, double> climbAlong(const Track& points, std::span<const std::size_t> breaks,
                                     const std::vector<double>& d,
                                     std::vector<std::pair<double, double>>* upTo = nullptr);
} // namespace

std::pair<double, double> elevationGainLoss(const Track& points, std::span<const std::size_t> partStarts)
{
    const std::vector<std::size_t> breaks = ElevationProfileBuilder::partBreaks(points, partStarts);
    return climbAlong(points, breaks, ElevationProfileBuilder::distancesAcross(points, breaks));
}

ClimbUpTo elevationGainLossUpTo(const Track& points, std::span<const std::size_t> partStarts)
{
    const std::vector<std::size_t> breaks = ElevationProfileBuilder::partBreaks(points, partStarts);
    ClimbUpTo climb;
    climb.total = climbAlong(points, breaks, ElevationProfileBuilder::distancesAcross(points, breaks), &climb.upTo);
    return climb;
}

namespace {

std::pair<double, double> climbAlong(const Track& points, std::span<const std::size_t> breaks,
                                     const std::vector<double>& d, std::vector<std::pair<double, double>>* upTo)
{
    if (upTo)
        upTo->assign(points.size(), {0, 0});
    double gain = 0;
    double loss = 0;
    std::size_t begin = 0;
    for (std::size_t p = 0; p <= breaks.size(); ++p) {
        const std::size_t end = p < breaks.size() ? breaks[p] : points.size();
        // An altitude further from the last one kept than the ground covered
        // since allows (steeper than 100 %, beyond a sensor's scatter) is a
        // sensor's error: a barometer settling at the start, a GPS altitude
        // thrown off for a few fixes. Judged from both ends, so that a wrong
        // first altitude is no reference either; an altitude kept is kept both ways.
        const auto plausible = [&](bool backwards) {
            std::vector<bool> kept(end - begin, false);
            std::optional<std::size_t> last;
            for (std::size_t k = 0; k < end - begin; ++k) {
                const std::size_t i = backwards ? end - 1 - k : begin + k;
                if (!points[i].altitude)
                    continue;
                if (last && std::fabs(*points[i].altitude - *points[*last].altitude)
                                > std::fabs(d[i] - d[*last]) + altitudeScatter)
                    continue;
                kept[i - begin] = true;
                last = i;
            }
            return kept;
        };
        const std::vector<bool> forwards = plausible(false);
        const std::vector<bool> backwards = plausible(true);
        std::vector<double> altitudes;
        std::vector<double> along;
        std::vector<std::size_t> at;
        for (std::size_t i = begin; i < end; ++i)
            if (forwards[i - begin] && backwards[i - begin]) {
                altitudes.push_back(*points[i].altitude);
                along.push_back(d[i]);
                if (upTo)
                    at.push_back(i);
            }
        const std::size_t partBegin = begin;
        begin = end;
        if (altitudes.size() < 2) {
            if (upTo)
                std::fill(upTo->begin() + static_cast<std::ptrdiff_t>(partBegin),
                          upTo->begin() + static_cast<std::ptrdiff_t>(end), std::pair{gain, loss});
            continue;
        }
        const std::vector<double> smoothed = ElevationProfileBuilder::smoothAltitudes(altitudes, along, climbWindow);
        std::vector<std::pair<double, double>> forwardCounted;
        std::vector<std::pair<double, double>> backwardCounted;
        const auto [forwardGain, forwardLoss] = climbOneWay(smoothed, false, upTo ? &forwardCounted : nullptr);
        const auto [backwardGain, backwardLoss] = climbOneWay(smoothed, true, upTo ? &backwardCounted : nullptr);
        if (upTo) {
            // Up to a point: the forward count there, and the backward count
            // of all that lies before it (its total less what came after).
            std::size_t next = 0;
            std::pair<double, double> counted{gain, loss};
            for (std::size_t i = partBegin; i < end; ++i) {
                if (next < at.size() && at[next] == i) {
                    const auto [fg, fl] = forwardCounted[next];
                    const auto [bg, bl] = backwardCounted[next];
                    counted = {gain + (fg + backwardLoss - bl) / 2, loss + (fl + backwardGain - bg) / 2};
                    ++next;
                }
                (*upTo)[i] = counted;
            }
        }
        // Hysteresis counted from the other end differs by its first and last
        // few metres: the mean of both ways does not depend on the direction.
        gain += (forwardGain + backwardLoss) / 2;
        loss += (forwardLoss + backwardGain) / 2;
    }
    return {gain, loss};
}

} // namespace

std::pair<std::optional<double>, std::optional<double>> heartRates(const Track& points)
{
    double sum = 0;
    double count = 0;
    std::optional<double> highest;
    for (const auto& p : points) {
        // A sensor that lost contact writes 0: no reading, not a figure.
        if (!p.heartRate || *p.heartRate == 0)
            continue;
        sum += *p.heartRate;
        count += 1;
        if (!highest || *p.heartRate > *highest)
            highest = *p.heartRate;
    }
    if (count == 0)
        return {std::nullopt, std::nullopt};
    return {sum / count, highest};
}

double maxSlope(const Track& points, std::span<const std::size_t> partStarts)
{
    double steepest = 0;
    for (const auto& p : ElevationProfileBuilder::build(points, partStarts))
        steepest = std::max(steepest, std::fabs(p.slope));
    return steepest;
}

std::optional<double> timedStretch(double distance, double movingDuration, double avgSpeed)
{
    const double timed = avgSpeed * movingDuration;
    if (!std::isfinite(timed) || !std::isfinite(distance) || timed <= 0 || timed >= 0.9 * distance)
        return std::nullopt;
    return timed;
}

std::vector<std::size_t> partStartsWithin(std::span<const std::size_t> partStarts, std::size_t first,
                                          std::size_t last)
{
    std::vector<std::size_t> within;
    for (const std::size_t s : partStarts)
        if (s > first && s <= last)
            within.push_back(s - first);
    return within;
}

namespace {

// How the positions are read: as the device that counted the recording
// measured them (its totals stand beside them), or as a phone's or a file's
// positions, whose drift at a stop is no ground and whose scatter makes no
// top speed.
enum class Positions { counted, alone };

// Metres along the track at each point, every step but the breaks counted:
// the positions as a device that counted the same recording took them.
std::vector<double> countedDistances(const Track& points, std::span<const std::size_t> breaks)
{
    std::vector<double> d(points.size(), 0.0);
    auto part = breaks.begin();
    for (std::size_t i = 1; i < points.size(); ++i) {
        while (part != breaks.end() && *part < i)
            ++part;
        const bool opensPart = part != breaks.end() && *part == i;
        d[i] = d[i - 1] + (opensPart ? 0.0 : GeoMath::haversineDistance(points[i - 1], points[i]));
    }
    return d;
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

// The figures of the points alone under `rule`, before the device's count.
ActivityStats figuresOver(const Track& points, std::span<const std::size_t> breaks, const FigureRule& rule,
                          const DeviceTotals& device, Positions positions)
{
    const std::size_t n = points.size();
    ActivityStats s;
    s.boundingBox = boundingBox(points);
    const bool alone = positions == Positions::alone;
    StillStretches::Ground ground;
    if (alone) {
        ground = StillStretches::ground(points, breaks);
    } else {
        ground.along = countedDistances(points, breaks);
        ground.displaced.assign(n, false);
    }
    const std::vector<double>& d = ground.along;
    s.distance = d[n - 1];
    const std::vector<std::size_t> run = speedRuns(points, alone ? ground.path : d, breaks, topSpeeds(n, rule, device));
    std::vector<bool> error = positionErrors(points, run);
    if (alone) {
        // An excursion's fixes tell no speed, nor those of a fix converging after a lost sky.
        const std::vector<bool> settles = settling(points);
        for (std::size_t i = 0; i < n; ++i)
            if (ground.displaced[i] || settles[i])
                error[i] = true;
    }
    // How many steps up to each point lie within a still stretch.
    std::vector<std::size_t> stillUpTo(n, 0);
    if (alone)
        for (std::size_t i = 1; i < n; ++i)
            stillUpTo[i] = stillUpTo[i - 1] + (ground.still[i] ? 1 : 0);
    // The positions about a step, for the way around it (motionReach).
    const auto reachFrom = [&](std::size_t i, bool backwards) {
        std::size_t k = i;
        for (std::size_t next = i, looked = 0; looked < 16; ++looked) {
            if (backwards ? next == 0 : next + 1 >= n)
                break;
            next = backwards ? next - 1 : next + 1;
            if (!points[next].timestamp || run[next] != run[i])
                break;
            const auto dt = backwards ? timedStepSeconds(points[next], points[i]) : timedStepSeconds(points[i], points[next]);
            if (!dt || *dt > motionReach)
                break;
            if (!ground.displaced[next])
                k = next;
        }
        return k;
    };
    const auto movesAround = [&](std::size_t from, std::size_t to) {
        const std::size_t a = reachFrom(from, true);
        const std::size_t b = reachFrom(to, false);
        const auto dt = timedStepSeconds(points[a], points[b]);
        return dt && GeoMath::haversineDistance(points[a], points[b]) / *dt > slowestMotion;
    };

    // The pause rule's pauses, over every point, part by part: a stay never
    // runs across the time the recorder was off.
    std::vector<bool> paused(n - 1, false);
    {
        std::size_t begin = 0;
        for (std::size_t k = 0; k <= breaks.size(); ++k) {
            const std::size_t end = k < breaks.size() ? breaks[k] : n;
            if (end > begin + 1) {
                ElevationProfile part;
                part.reserve(end - begin);
                for (std::size_t i = begin; i < end; ++i) {
                    const TrackPoint& p = points[i];
                    part.push_back({d[i], p.altitude.value_or(0), 0, p.timestamp, p.heartRate, p.latitude, p.longitude});
                }
                const std::vector<bool> mask =
                    ElevationProfileBuilder::pauseMask(part, rule.pauses.thresholdSeconds(), rule.pauses.radiusMeters);
                std::copy(mask.begin(), mask.end(), paused.begin() + static_cast<std::ptrdiff_t>(begin));
            }
            begin = end;
        }
    }

    // Moving: the steps from one timed point to the next (across untimed
    // ones) that tell a speed, are faster than walking and that the rule
    // does not call a pause. Their running time and distance, end to end,
    // give the average and the maximum alike.
    MovingSteps moving;
    std::vector<std::size_t> movingRuns{0};
    std::vector<std::size_t> movingErrors{0};
    std::optional<std::size_t> previous;
    bool pausedSince = false;
    bool untimedSince = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && paused[i - 1])
            pausedSince = true;
        if (!points[i].timestamp) {
            untimedSince = true;
            continue;
        }
        // A fix repeated (a receiver that holds its last position) is no new
        // position: the step runs from the first of them to the next that
        // moved, so that a stop held at one fix is a slow step, and a fix held
        // while moving is a step over its whole time.
        if (previous && run[i] == run[*previous] && sameFix(points[i], points[*previous]))
            continue;
        if (previous && run[i] == run[*previous] && !pausedSince) {
            const auto dt = timedStepSeconds(points[*previous], points[i]);
            // The same instant: the step goes on from the earlier point.
            if (!dt && *points[i].timestamp == *points[*previous].timestamp) {
                untimedSince = true;
                continue;
            }
            if (!dt) {
                previous = i;
                pausedSince = false;
                untimedSince = false;
                continue;
            }
            const double metres = d[i] - d[*previous];
            // Positions alone count their ground through a distance filter,
            // a slow step's in the one after it, and scatter as much as a
            // walker's step: a step between consecutive fixes is motion by the
            // way around it, and none within a stop.
            const bool motion = !alone || untimedSince
                ? metres / *dt > slowestMotion
                : stillUpTo[i] == stillUpTo[*previous] && movesAround(*previous, i);
            if (motion) {
                moving.seconds.push_back(moving.seconds.back() + *dt);
                moving.metres.push_back(moving.metres.back() + metres);
                moving.from.push_back(*previous);
                moving.to.push_back(i);
                moving.across.push_back(moving.across.back() + (untimedSince ? 1 : 0));
                movingRuns.push_back(run[i]);
                const bool wrong = error[*previous] || error[i];
                movingErrors.push_back(movingErrors.back() + (wrong ? 1 : 0));
            }
        }
        previous = i;
        pausedSince = false;
        untimedSince = false;
    }
    s.movingDuration = moving.seconds.back();

    // The duration is the elapsed time: from the first time to the last in
    // track order, pauses and the time between parts included; only a clock
    // the reader found to jump leaves it to the device's own count.
    std::optional<Date> first;
    std::optional<Date> last;
    std::optional<Date> earliest;
    std::optional<Date> latest;
    for (const TrackPoint& p : points) {
        if (!p.timestamp)
            continue;
        if (!first)
            first = p.timestamp;
        last = p.timestamp;
        if (!earliest || *p.timestamp < *earliest)
            earliest = p.timestamp;
        if (!latest || *p.timestamp > *latest)
            latest = p.timestamp;
    }
    if (first)
        s.duration = std::max(0.0, secondsBetween(*first, *last));
    if (device.clockFault && device.elapsed)
        s.duration = *device.elapsed;

    // Times within one second of each other (a file stamped at a single
    // instant) tell no speed: dividing by their gaps gives absurd figures.
    const bool timesTellSpeeds = earliest && secondsBetween(*earliest, *latest) >= 1.0;
    if (timesTellSpeeds && s.movingDuration > 0) {
        s.avgSpeed = moving.metres.back() / s.movingDuration;
        s.maxSpeed = bestWindow(moving, movingRuns, movingErrors, alone ? &points : nullptr);
    }
    std::tie(s.elevationGain, s.elevationLoss) = climbAlong(points, breaks, d);
    std::tie(s.avgHeartRate, s.maxHeartRate) = heartRates(points);
    return s;
}

// The figures under the type's speeds, or, where the whole track is beyond
// them (a car ride filed as a hike), under no type's: a track that moved
// never shows that it did not. The second tells which.
std::pair<ActivityStats, bool> figuresOfItsType(const Track& points, std::span<const std::size_t> breaks,
                                                const FigureRule& rule, const DeviceTotals& device,
                                                Positions positions)
{
    ActivityStats typed = figuresOver(points, breaks, rule, device, positions);
    // No moving time exceeds the elapsed time: moving half of it, the track is of its type.
    if (PlausibleSpeeds::topSpeed(rule.type) >= PlausibleSpeeds::fastestSpeed
        || typed.movingDuration >= 0.5 * typed.duration)
        return {typed, false};
    FigureRule free = rule;
    free.type = ActivityType::other;
    ActivityStats untyped = figuresOver(points, breaks, free, device, positions);
    // Most of the time moving beyond the type's top speed: not a position
    // that jumped, the track itself.
    if (typed.movingDuration < 0.5 * untyped.movingDuration)
        return {untyped, true};
    return {typed, false};
}

// Whether a device counted the recording the points make (a FIT file's
// session, a TCX file's laps): then its count stands, over the points as it
// measured them. Without a timer, its elapsed time must hold the points.
bool deviceCounted(const Track& points, std::span<const std::size_t> breaks, const FigureRule& rule,
                   const DeviceTotals& device, ActivityStats& counted)
{
    if (!device.timer && !device.elapsed && !device.distance)
        return false;
    counted = figuresOfItsType(points, breaks, rule, device, Positions::counted).first;
    if (device.timer)
        return describesThePoints(device, counted);
    if (device.elapsed)
        return *device.elapsed > 0 && counted.duration <= 1.1 * *device.elapsed + 60;
    return *device.distance > 0;
}

} // namespace

ActivityStats compute(const Track& points, std::span<const std::size_t> partStarts, const FigureRule& rule,
                      const DeviceTotals& device)
{
    if (points.size() < 2)
        return ActivityStats::zero();
    const std::vector<std::size_t> breaks = ElevationProfileBuilder::partBreaks(points, partStarts);
    ActivityStats s;
    if (!deviceCounted(points, breaks, rule, device, s))
        s = figuresOfItsType(points, breaks, rule, device, Positions::alone).first;
    s.maxSlope = maxSlope(points, partStarts);
    withDevice(s, device, rule);
    // Times that run backwards would leave a duration below the time spent
    // moving, which the screens show side by side; the best 5 s are never
    // below the average (the max only holds off rounding).
    s.duration = std::max(s.duration, s.movingDuration);
    s.maxSpeed = std::max(s.maxSpeed, s.avgSpeed);
    return s;
}

std::optional<ActivityType> typeItsSpeedsFit(const Track& points, std::span<const std::size_t> partStarts,
                                             const FigureRule& rule, const DeviceTotals& device)
{
    if (points.size() < 2)
        return std::nullopt;
    const std::vector<std::size_t> breaks = ElevationProfileBuilder::partBreaks(points, partStarts);
    ActivityStats counted;
    const Positions positions = deviceCounted(points, breaks, rule, device, counted) ? Positions::counted
                                                                                     : Positions::alone;
    const auto [s, beyond] = figuresOfItsType(points, breaks, rule, device, positions);
    if (!beyond)
        return std::nullopt;
    return PlausibleSpeeds::fittingType(s.avgSpeed, std::max(s.maxSpeed, s.avgSpeed));
}

} // namespace corvel::ActivityStatsCalculator
