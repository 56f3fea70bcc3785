#include "CorvelCore/Track/ActivityStatsCalculator.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/PlausibleSpeeds.h"

namespace corvel::ActivityStatsCalculator {

namespace {

constexpr double speedWindow = 5.0;     // seconds
constexpr double climbThreshold = 3.0;  // metres

// For each point, how many steps up to it tell no speed: the step into a
// part that is a break, across which the recorder was off, and a position
// error, a step faster than the activity can go. Two points of the same count
// are joined by speed steps.
std::vector<std::size_t> speedRuns(const Track& points, const std::vector<double>& d,
                                   std::span<const std::size_t> breaks, double topSpeed)
{
    std::vector<std::size_t> run(points.size(), 0);
    auto part = breaks.begin();
    for (std::size_t i = 1; i < points.size(); ++i) {
        while (part != breaks.end() && *part < i)
            ++part;
        bool cut = part != breaks.end() && *part == i;
        const auto& a = points[i - 1].timestamp;
        const auto& b = points[i].timestamp;
        if (!cut && a && b)
            cut = d[i] - d[i - 1] > topSpeed * std::max(secondsBetween(*a, *b), 1.0);
        run[i] = run[i - 1] + (cut ? 1 : 0);
    }
    return run;
}

// A run of moving steps this many times faster than the track's median
// moving speed, and this many times faster than the 5 s before or after it,
// was reached or left in a step: no body accelerates so, a position did.
constexpr double spikeOverPace = 3.0;
constexpr double spikeOverNeighbours = 2.5;

// For each moving step (k from 1, between running totals k - 1 and k), whether
// it belongs to a position error that the step limits let through: a run of
// steps far above the track's own pace that the track enters or leaves at
// once (its speed against the 5 s beside it). A real sprint or descent builds
// up and dies down over steps at speeds between.
std::vector<bool> positionErrorSteps(const std::vector<double>& seconds, const std::vector<double>& metres)
{
    const std::size_t n = seconds.size();
    std::vector<bool> error(n, false);
    if (n < 3)
        return error;
    const auto speed = [&](std::size_t from, std::size_t to) {
        const double dt = seconds[to] - seconds[from];
        return dt > 0 ? (metres[to] - metres[from]) / dt : 0.0;
    };
    std::vector<double> speeds;
    speeds.reserve(n - 1);
    for (std::size_t k = 1; k < n; ++k)
        speeds.push_back(speed(k - 1, k));
    const auto middle = speeds.begin() + static_cast<std::ptrdiff_t>(speeds.size() / 2);
    std::nth_element(speeds.begin(), middle, speeds.end());
    const double fast = spikeOverPace * *middle;
    if (fast <= 0)
        return error;
    for (std::size_t k = 1; k < n;) {
        if (speed(k - 1, k) <= fast) {
            ++k;
            continue;
        }
        // The run of fast steps k … last, between totals k - 1 and last.
        std::size_t last = k;
        while (last + 1 < n && speed(last, last + 1) > fast)
            ++last;
        const double run = speed(k - 1, last);
        std::size_t before = k - 1;
        while (before > 0 && seconds[k - 1] - seconds[before] < speedWindow)
            --before;
        std::size_t after = last;
        while (after + 1 < n && seconds[after] - seconds[last] < speedWindow)
            ++after;
        const bool abruptIn = before < k - 1 && run > spikeOverNeighbours * speed(before, k - 1);
        const bool abruptOut = after > last && run > spikeOverNeighbours * speed(last, after);
        if (abruptIn || abruptOut)
            for (std::size_t s = k; s <= last; ++s)
                error[s] = true;
        k = last + 1;
    }
    return error;
}

// The best speed over at least 5 s of the moving steps, taken end to end
// (`seconds` and `metres` their running totals, from 0), leaving out every
// window with a step of a position error (positionErrorSteps) and every one
// across a step that tells no speed (`runs[k]`, speedRuns() of step k's
// points: a window measured across a wrong position is no speed). Every window
// from a step to the first 5 s later, and from a step to the end, is a
// candidate: without errors, the moving time cut greedily into windows of
// 5 s, the last one running to the end, is made of candidates, so the best
// is never below the average.
double bestFiveSeconds(const std::vector<double>& seconds, const std::vector<double>& metres,
                       const std::vector<std::size_t>& runs)
{
    const std::size_t n = seconds.size();
    if (n < 2)
        return 0;
    const double total = seconds.back();
    if (total < speedWindow)
        return total > 0 ? metres.back() / total : 0;
    const std::vector<bool> error = positionErrorSteps(seconds, metres);
    // errors[k]: the error steps among 1 … k.
    std::vector<std::size_t> errors(n, 0);
    for (std::size_t k = 1; k < n; ++k)
        errors[k] = errors[k - 1] + (error[k] ? 1 : 0);
    double best = 0;
    std::size_t j = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        j = std::max(j, i + 1);
        while (j < n && seconds[j] - seconds[i] < speedWindow)
            ++j;
        if (j == n)
            break;
        if (errors[j] == errors[i] && runs[i + 1] == runs[j])
            best = std::max(best, (metres[j] - metres[i]) / (seconds[j] - seconds[i]));
        if (errors[n - 1] == errors[i] && runs[i + 1] == runs[n - 1])
            best = std::max(best, (metres.back() - metres[i]) / (total - seconds[i]));
    }
    return best;
}

// Gain and loss of one part's smoothed altitudes with 3 m of hysteresis, in
// the given direction.
std::pair<double, double> climbOneWay(std::span<const ElevationProfilePoint> part, bool reversed)
{
    double gain = 0;
    double loss = 0;
    const std::size_t n = part.size();
    if (n == 0)
        return {0, 0};
    double reference = part[reversed ? n - 1 : 0].altitude;
    for (std::size_t k = 1; k < n; ++k) {
        const double altitude = part[reversed ? n - 1 - k : k].altitude;
        const double change = altitude - reference;
        if (change >= climbThreshold) {
            gain += change;
            reference = altitude;
        } else if (change <= -climbThreshold) {
            loss += -change;
            reference = altitude;
        }
    }
    return {gain, loss};
}

} // namespace

std::string stamp(const FigureRule& rule)
{
    // The rule's numbers and the type's stored key; a new way of computing
    // the figures takes a new leading word.
    return "figures-1;" + Numbers::format(rule.pauses.thresholdSeconds()) + ";"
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
    return compute(points).maxSpeed;
}

std::pair<double, double> elevationGainLoss(const Track& points, std::span<const std::size_t> partStarts)
{
    const ElevationProfile profile = ElevationProfileBuilder::build(points, partStarts);
    const std::vector<std::size_t> parts = ElevationProfileBuilder::profilePartStarts(points, partStarts, false);
    double gain = 0;
    double loss = 0;
    std::size_t begin = 0;
    for (std::size_t p = 0; p <= parts.size(); ++p) {
        const std::size_t end = p < parts.size() ? std::min(parts[p], profile.size()) : profile.size();
        if (end <= begin)
            continue;
        const std::span<const ElevationProfilePoint> part(profile.data() + begin, end - begin);
        const auto [forwardGain, forwardLoss] = climbOneWay(part, false);
        const auto [backwardGain, backwardLoss] = climbOneWay(part, true);
        // Hysteresis counted from the other end differs by its first and last
        // few metres: the mean of both ways does not depend on the direction.
        gain += (forwardGain + backwardLoss) / 2;
        loss += (forwardLoss + backwardGain) / 2;
        begin = end;
    }
    return {gain, loss};
}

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

ActivityStats compute(const Track& points, std::span<const std::size_t> partStarts, const FigureRule& rule)
{
    const std::size_t n = points.size();
    if (n < 2)
        return ActivityStats::zero();
    ActivityStats s;
    s.boundingBox = boundingBox(points);
    const std::vector<std::size_t> breaks = ElevationProfileBuilder::partBreaks(points, partStarts);
    const std::vector<double> d = ElevationProfileBuilder::distancesAcross(points, breaks);
    s.distance = d[n - 1];
    const std::vector<std::size_t> run = speedRuns(points, d, breaks, PlausibleSpeeds::topSpeed(rule.type));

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
    // ones) that tell a speed and that the rule does not call a pause. Their
    // running time and distance, end to end, give the average and the
    // maximum alike.
    std::vector<double> movingSeconds{0.0};
    std::vector<double> movingMetres{0.0};
    std::vector<std::size_t> movingRuns{0};
    std::optional<std::size_t> previous;
    bool pausedSince = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && paused[i - 1])
            pausedSince = true;
        if (!points[i].timestamp)
            continue;
        if (previous && run[i] == run[*previous] && !pausedSince) {
            const double dt = secondsBetween(*points[*previous].timestamp, *points[i].timestamp);
            if (dt > 0) {
                movingSeconds.push_back(movingSeconds.back() + dt);
                movingMetres.push_back(movingMetres.back() + d[i] - d[*previous]);
                movingRuns.push_back(run[i]);
            }
        }
        previous = i;
        pausedSince = false;
    }
    s.movingDuration = movingSeconds.back();

    // The duration runs from the first time to the last, in track order,
    // without the time the recorder was off between parts, whatever the time
    // of day: the charts' time axes leave it out too.
    std::optional<Date> first;
    std::optional<Date> last;
    std::optional<Date> earliest;
    std::optional<Date> latest;
    double betweenParts = 0;
    bool inNewPart = false;
    auto part = breaks.begin();
    for (std::size_t i = 0; i < n; ++i) {
        while (part != breaks.end() && *part < i)
            ++part;
        if (part != breaks.end() && *part == i && last)
            inNewPart = true;
        const auto& time = points[i].timestamp;
        if (!time)
            continue;
        if (inNewPart) {
            betweenParts += std::max(0.0, secondsBetween(*last, *time));
            inNewPart = false;
        }
        if (!first)
            first = time;
        last = time;
        if (!earliest || *time < *earliest)
            earliest = time;
        if (!latest || *time > *latest)
            latest = time;
    }
    if (first)
        s.duration = std::max(0.0, secondsBetween(*first, *last) - betweenParts);
    // Times that run backwards would leave a duration below the time spent
    // moving, which the screens show side by side.
    s.duration = std::max(s.duration, s.movingDuration);

    // Times within one second of each other (a file stamped at a single
    // instant) tell no speed: dividing by their gaps gives absurd figures.
    const bool timesTellSpeeds = earliest && secondsBetween(*earliest, *latest) >= 1.0;
    if (timesTellSpeeds && s.movingDuration > 0) {
        s.avgSpeed = movingMetres.back() / s.movingDuration;
        // The best 5 s are never below the average; the max only holds off rounding.
        s.maxSpeed = std::max(bestFiveSeconds(movingSeconds, movingMetres, movingRuns), s.avgSpeed);
    }
    std::tie(s.elevationGain, s.elevationLoss) = elevationGainLoss(points, partStarts);
    std::tie(s.avgHeartRate, s.maxHeartRate) = heartRates(points);
    s.maxSlope = maxSlope(points, partStarts);
    return s;
}

} // namespace corvel::ActivityStatsCalculator
