#include "CorvelCore/Track/ActivityStatsCalculator.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Track/ActivityStatsCalculator+Rules.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/PlausibleSpeeds.h"
#include "CorvelCore/Track/StillStretches.h"

namespace corvel::ActivityStatsCalculator {

using namespace rules;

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
    const auto push = [&](std::size_t from, std::size_t to, double seconds, bool across, bool held) {
        moving.seconds.push_back(moving.seconds.back() + seconds);
        moving.metres.push_back(moving.metres.back() + (d[to] - d[from]));
        moving.from.push_back(from);
        moving.to.push_back(to);
        moving.across.push_back(moving.across.back() + (across ? 1 : 0));
        moving.held.push_back(held);
        movingRuns.push_back(run[to]);
        movingErrors.push_back(movingErrors.back() + (error[from] || error[to] ? 1 : 0));
    };
    // A fix repeated (a receiver that holds its last position) is one
    // position from its first point to its last, whichever way it is read:
    // the step into it ends at its first point, the step out of it starts at
    // its last, and the hold between moves when the way through it does, from
    // the step before it to the step after (a stop held at one fix is still,
    // a fix held while moving is motion over its whole time).
    std::optional<std::size_t> previous;  // the last point of the position reached
    std::size_t holdFirst = 0;            // and its first
    std::optional<std::size_t> stepIn;    // where the counted step into it started
    bool holdPaused = false;
    const auto settleHold = [&](std::optional<std::size_t> stepOut) {
        if (!previous || holdFirst == *previous)
            return;
        const std::size_t from = stepIn.value_or(holdFirst);
        const std::size_t to = stepOut.value_or(*previous);
        const auto hold = timedStepSeconds(points[holdFirst], points[*previous]);
        const auto way = timedStepSeconds(points[from], points[to]);
        const bool still = alone && stillUpTo[from] != stillUpTo[to];
        if (!holdPaused && hold && way && !still && (d[to] - d[from]) / *way > slowestMotion)
            push(holdFirst, *previous, *hold, false, true);
        holdFirst = *previous;
    };
    bool pausedSince = false;
    bool untimedSince = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && paused[i - 1])
            pausedSince = true;
        if (!points[i].timestamp) {
            untimedSince = true;
            continue;
        }
        if (previous && run[i] == run[*previous] && sameFix(points[i], points[*previous])) {
            holdPaused = holdPaused || pausedSince;
            previous = i;
            pausedSince = false;
            untimedSince = false;
            continue;
        }
        std::optional<std::size_t> counted;
        if (previous && run[i] == run[*previous] && !pausedSince) {
            const auto dt = timedStepSeconds(points[*previous], points[i]);
            // The same instant: the step goes on from the earlier point.
            if (!dt && *points[i].timestamp == *points[*previous].timestamp) {
                untimedSince = true;
                continue;
            }
            settleHold(dt ? std::optional<std::size_t>(i) : std::nullopt);
            if (dt) {
                counted = previous;
                const double metres = d[i] - d[*previous];
                // Positions alone count their ground through a distance filter,
                // a slow step's in the one after it, and scatter as much as a
                // walker's step: a step between consecutive fixes is motion by the
                // way around it, and none within a stop.
                const bool motion = !alone || untimedSince
                    ? metres / *dt > slowestMotion
                    : stillUpTo[i] == stillUpTo[*previous] && movesAround(*previous, i);
                if (motion)
                    push(*previous, i, *dt, untimedSince, false);
            }
        } else {
            settleHold(std::nullopt);
        }
        previous = i;
        holdFirst = i;
        stepIn = counted;
        holdPaused = false;
        pausedSince = false;
        untimedSince = false;
    }
    settleHold(std::nullopt);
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
                      const DeviceTotals& given)
{
    if (points.size() < 2)
        return ActivityStats::zero();
    // Whatever a file or a row held: legs in order within the points, figures a recording can have.
    const DeviceTotals device = given.sane(points.size());
    const std::vector<std::size_t> breaks = ElevationProfileBuilder::partBreaks(points, partStarts);
    ActivityStats s;
    std::optional<double> ground;
    if (deviceCounted(points, breaks, rule, device, s))
        ground = ElevationProfileBuilder::distancesAcross(points, breaks).back();
    else
        s = figuresOfItsType(points, breaks, rule, device, Positions::alone).first;
    s.maxSlope = maxSlope(points, partStarts);
    withDevice(s, device, rule, ground);
    // Times that run backwards would leave a duration below the time spent
    // moving, which the screens show side by side; the best 5 s are never
    // below the average (the max only holds off rounding).
    s.duration = std::max(s.duration, s.movingDuration);
    s.maxSpeed = std::max(s.maxSpeed, s.avgSpeed);
    return s;
}

std::optional<ActivityType> typeItsSpeedsFit(const Track& points, std::span<const std::size_t> partStarts,
                                             const FigureRule& rule, const DeviceTotals& given)
{
    if (points.size() < 2)
        return std::nullopt;
    const DeviceTotals device = given.sane(points.size());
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
