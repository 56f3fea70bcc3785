#include "CorvelCore/Track/ActivityStatsCalculator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/GeoMath.h"

namespace corvel::ActivityStatsCalculator {

namespace {

constexpr double speedWindow = 5.0;     // seconds
constexpr double movingSpeed = 0.5;     // m/s
constexpr double climbThreshold = 3.0;  // metres
// 100 m/s (360 km/h): beyond any motorcycle, skier or boat.
constexpr double fastestSpeed = 100.0;  // m/s

// For each timed index i, the first later index j whose time is at least 5 s
// after T[i]. Times may be sparse or go backwards, so a forward scan could
// cross the whole track for every i; past a short probe, a max-tree over the
// times finds j in logarithmic time. A node holds a qualifying index exactly
// when its largest time qualifies (the subtraction rounds monotonically), so
// the answer is the scan's.
class LaterTimeFinder {
public:
    explicit LaterTimeFinder(const std::vector<double>& times) : times_(times) {}

    std::size_t find(std::size_t i)
    {
        const std::size_t n = times_.size();
        const double ti = times_[i];
        const std::size_t probeEnd = std::min(n, i + 1 + probeLength);
        for (std::size_t j = i + 1; j < probeEnd; ++j)
            if (times_[j] - ti >= speedWindow)
                return j;
        if (probeEnd == n)
            return none;
        if (tree_.empty())
            build();
        return first(1, 0, leaves_, probeEnd, ti);
    }

    static constexpr std::size_t none = static_cast<std::size_t>(-1);

private:
    static constexpr std::size_t probeLength = 16;

    void build()
    {
        const std::size_t n = times_.size();
        leaves_ = 1;
        while (leaves_ < n)
            leaves_ *= 2;
        tree_.assign(2 * leaves_, -std::numeric_limits<double>::infinity());
        for (std::size_t k = 0; k < n; ++k)
            if (!std::isnan(times_[k]))
                tree_[leaves_ + k] = times_[k];
        for (std::size_t node = leaves_ - 1; node >= 1; --node)
            tree_[node] = std::max(tree_[2 * node], tree_[2 * node + 1]);
    }

    std::size_t first(std::size_t node, std::size_t lo, std::size_t hi, std::size_t from, double ti) const
    {
        if (hi <= from || !(tree_[node] - ti >= speedWindow))
            return none;
        if (hi - lo == 1)
            return lo;
        const std::size_t mid = lo + (hi - lo) / 2;
        const std::size_t left = first(2 * node, lo, mid, from, ti);
        if (left != none)
            return left;
        return first(2 * node + 1, mid, hi, from, ti);
    }

    // Untimed points hold -infinity: no difference from them reaches 5 s.
    const std::vector<double>& times_;
    std::vector<double> tree_;
    std::size_t leaves_ = 1;
};

std::vector<double> timesOrMinusInfinity(const Track& points)
{
    std::vector<double> t(points.size(), -std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < points.size(); ++i)
        if (points[i].timestamp)
            t[i] = secondsSince1970(*points[i].timestamp);
    return t;
}

// For each point, how many steps up to it tell no speed: the first step of a
// new part of the recording, across which the recorder was off, and a
// position error, a step faster than anything that carries a person on the
// ground or the water. Two points of the same count are joined by speed steps.
std::vector<std::size_t> speedRuns(const Track& points, const std::vector<double>& d,
                                   std::span<const std::size_t> partStarts)
{
    std::vector<std::size_t> run(points.size(), 0);
    auto part = partStarts.begin();
    for (std::size_t i = 1; i < points.size(); ++i) {
        while (part != partStarts.end() && *part < i)
            ++part;
        bool cut = part != partStarts.end() && *part == i;
        const auto& a = points[i - 1].timestamp;
        const auto& b = points[i].timestamp;
        if (!cut && a && b)
            cut = d[i] - d[i - 1] > fastestSpeed * std::max(secondsBetween(*a, *b), 1.0);
        run[i] = run[i - 1] + (cut ? 1 : 0);
    }
    return run;
}

double maxSpeedOver(const Track& points, const std::vector<double>& d, const std::vector<std::size_t>& run)
{
    const std::vector<double> t = timesOrMinusInfinity(points);
    LaterTimeFinder later(t);
    double best = 0;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        if (!points[i].timestamp)
            continue;
        const std::size_t j = later.find(i);
        // A window across a gap or an error tells no speed; later ones cross it too.
        if (j == LaterTimeFinder::none || run[j] != run[i])
            continue;
        const double candidate = (d[j] - d[i]) / (t[j] - t[i]);
        if (candidate > best)
            best = candidate;
    }
    return best;
}

} // namespace

double averageBeside(double distance, double movingTime, double storedAverage, double maxSpeed) noexcept
{
    if (!(movingTime > 0) || !std::isfinite(distance))
        return storedAverage;
    const double average = distance / movingTime;
    return maxSpeed > 0 && average > maxSpeed ? storedAverage : average;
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
    const std::vector<double> d = ElevationProfileBuilder::trackDistances(points);
    return maxSpeedOver(points, d, speedRuns(points, d, {}));
}

void ElevationGainLoss::add(const TrackPoint& p) noexcept
{
    if (!p.altitude)
        return;
    if (!started_) {
        started_ = true;
        smoothed_ = reference_ = *p.altitude;
        return;
    }
    smoothed_ = smoothed_ * 0.8 + *p.altitude * 0.2;
    const double change = smoothed_ - reference_;
    if (change >= climbThreshold) {
        gain_ += change;
        reference_ = smoothed_;
    } else if (change <= -climbThreshold) {
        loss_ += -change;
        reference_ = smoothed_;
    }
}

std::pair<double, double> elevationGainLoss(const Track& points)
{
    ElevationGainLoss running;
    for (const auto& p : points)
        running.add(p);
    return {running.gain(), running.loss()};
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

double maxSlope(const Track& points)
{
    double steepest = 0;
    for (const auto& p : ElevationProfileBuilder::build(points))
        steepest = std::max(steepest, std::fabs(p.slope));
    return steepest;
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

ActivityStats compute(const Track& points, std::span<const std::size_t> partStarts)
{
    const std::size_t n = points.size();
    if (n < 2)
        return ActivityStats::zero();
    ActivityStats s;
    s.boundingBox = boundingBox(points);
    const std::vector<double> d = ElevationProfileBuilder::trackDistances(points, partStarts);
    s.distance = d[n - 1];
    const std::vector<std::size_t> run = speedRuns(points, d, partStarts);

    // Speeds divide distances covered between timed points only: a track
    // whose untimed steps carry most of its length would otherwise average
    // far above its maximum. The average is the moving steps' distance over
    // their time: with the slow steps' distance too, a walk averages above
    // its fastest step (several real files do).
    double movingDistance = 0;
    double timedDistance = 0;
    std::vector<double> seconds(n, 0.0);  // of the step into each point, when it tells a speed
    std::vector<bool> moving(n, false);
    for (std::size_t i = 1; i < n; ++i) {
        const auto& a = points[i - 1].timestamp;
        const auto& b = points[i].timestamp;
        if (!a || !b || run[i] != run[i - 1])
            continue;
        const double dt = secondsBetween(*a, *b);
        const double step = d[i] - d[i - 1];
        timedDistance += step;
        seconds[i] = dt;
        if (dt > 0 && step / dt > movingSpeed) {
            moving[i] = true;
            s.movingDuration += dt;
            movingDistance += step;
        }
    }
    // A receiver that repeats its fix once, between two moving steps, has not
    // stopped: that step is moving when it lasts no longer than its neighbours.
    for (std::size_t i = 2; i + 1 < n; ++i) {
        if (moving[i] || !(seconds[i] > 0) || d[i] != d[i - 1] || !moving[i - 1] || !moving[i + 1])
            continue;
        if (seconds[i] <= std::max(seconds[i - 1], seconds[i + 1]))
            s.movingDuration += seconds[i];
    }

    // The duration runs from the first time to the last, in track order: a
    // device's pause between two parts of one outing is a pause. Only the gap
    // between parts recorded on different (UTC) days is left out: the days
    // between tracks of one file are no pause.
    const auto utcDay = [](Date time) { return std::floor(secondsSince1970(time) / 86400.0); };
    std::optional<Date> first;
    std::optional<Date> last;
    std::optional<Date> beforePart;  // the last time before a part that opened, until its first time
    bool inNewPart = false;
    double daysApart = 0;
    auto part = partStarts.begin();
    std::optional<Date> earliest;
    std::optional<Date> latest;
    for (std::size_t i = 0; i < n; ++i) {
        while (part != partStarts.end() && *part < i)
            ++part;
        if (part != partStarts.end() && *part == i && last) {
            inNewPart = true;
            beforePart = last;
        }
        const auto& time = points[i].timestamp;
        if (!time)
            continue;
        if (inNewPart) {
            if (utcDay(*time) != utcDay(*beforePart))
                daysApart += std::max(0.0, secondsBetween(*beforePart, *time));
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
        s.duration = std::max(0.0, secondsBetween(*first, *last) - daysApart);
    // Times that run backwards would leave a duration below the time spent
    // moving, which the screens show side by side.
    s.duration = std::max(s.duration, s.movingDuration);

    // Times within one second of each other (a file stamped at a single
    // instant) tell no speed: dividing by their gaps gives absurd figures.
    const bool timesTellSpeeds = earliest && secondsBetween(*earliest, *latest) >= 1.0;
    if (timesTellSpeeds) {
        if (s.movingDuration > 0)
            s.avgSpeed = movingDistance / s.movingDuration;
        else if (s.duration > 0)
            s.avgSpeed = timedDistance / s.duration;
        s.maxSpeed = maxSpeedOver(points, d, run);
    }
    std::tie(s.elevationGain, s.elevationLoss) = elevationGainLoss(points);
    std::tie(s.avgHeartRate, s.maxHeartRate) = heartRates(points);
    s.maxSlope = maxSlope(points);
    return s;
}

} // namespace corvel::ActivityStatsCalculator
