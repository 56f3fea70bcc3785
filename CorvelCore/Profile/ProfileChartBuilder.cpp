/*
 * Turns a profile into the drawable series of a chart. build first fixes the vertical values and
 * their domain, then the horizontal values, because the heart-rate overlay is scaled onto the
 * vertical domain; line, runs and hover samples then read the same two sets of values and so line
 * up. Pauses are tested once per segment and shared by the speeds, the run classes and the hover
 * samples. The remaining functions read the finished data, and heartRateTicks repeats the
 * overlay's scaling so that its marks match the line.
 */
#include "CorvelCore/Profile/ProfileChartBuilder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "CorvelCore/Profile/ProfileDerivation.h"
#include "CorvelCore/Track/SlopeScale.h"
#include "CorvelCore/Track/SpeedScale.h"

namespace corvel::ProfileChartBuilder {

// The padding makes text order equal run order in the styleScale map: "00010" sorts after "00009",
// where "10" would sort before "9". This holds up to run 99999.
std::string runKey(int k) { return fmt::format("{:05d}", k); }

bool isPausedSegment(const ElevationProfile& profile, std::size_t i, ProfileMode mode,
                     const std::vector<PauseInterval>& pausedRanges)
{
    if (mode != ProfileMode::time || pausedRanges.empty() || i + 1 >= profile.size())
        return false;
    const auto& a = profile[i].timestamp;
    const auto& b = profile[i + 1].timestamp;
    if (!a || !b)
        return false;
    // Touching ends do not count: for a segment from 10 s to 20 s, a pause from 20 s to 30 s fails
    // the second test.
    return std::any_of(pausedRanges.begin(), pausedRanges.end(),
                       [&](const PauseInterval& r) { return *a < r.end && r.start < *b; });
}

namespace {

struct SegmentClass {
    std::string label;
    ColorComponents color;
};

/// The pause test of every segment, made once per build (a profile has few pauses).
std::vector<bool> pausedSegments(const ElevationProfile& profile, ProfileMode mode,
                                 const std::vector<PauseInterval>& ranges)
{
    // One entry per segment, so one fewer than the points; the size test keeps the unsigned
    // subtraction from wrapping on an empty profile.
    std::vector<bool> paused(profile.size() > 0 ? profile.size() - 1 : 0, false);
    if (mode != ProfileMode::time || ranges.empty())
        return paused;
    for (std::size_t i = 0; i < paused.size(); ++i)
        paused[i] = isPausedSegment(profile, i, mode, ranges);
    return paused;
}

} // namespace

ProfileChartData build(const ElevationProfile& profile, ProfileMetric metric, ProfileMode mode, ActivityType type,
                       const std::vector<PauseInterval>& pausedRanges, const ProfileChartData& previous,
                       std::span<const PauseInterval> partGaps)
{
    ProfileChartData d;
    d.yDomainLo = previous.yDomainLo;
    d.yDomainHi = previous.yDomainHi;
    d.xAxisLabel = previous.xAxisLabel;
    d.hrMin = previous.hrMin;
    d.hrMax = previous.hrMax;
    d.xDomainHi = previous.xDomainHi;
    const std::size_t n = profile.size();
    if (n < 2)
        return d;

    const double divisor = ProfileDerivation::distanceDivisor(type);
    d.totalKm = profile.back().distanceFromStart / divisor;

    const std::vector<bool> paused = pausedSegments(profile, mode, pausedRanges);
    std::vector<double> speeds;
    if (metric == ProfileMetric::speed) {
        speeds = ProfileDerivation::speedSeries(profile, type);
        if (!speeds.empty() && !paused.empty()) {
            std::vector<double> zeroed = speeds;
            // A point is zeroed when the segment on either side of it is paused, so pausing
            // segment 3 zeroes points 3 and 4. Point 0 has no segment before it and is handled
            // apart, as paused[i - 1] would be out of range.
            if (paused[0])
                zeroed[0] = 0;
            for (std::size_t i = 1; i < zeroed.size(); ++i)
                if ((i < paused.size() && paused[i]) || paused[i - 1])
                    zeroed[i] = 0;
            speeds = std::move(zeroed);
        }
    }
    auto yValue = [&](std::size_t i) {
        if (metric == ProfileMetric::altitude)
            return profile[i].altitude;
        return i < speeds.size() ? speeds[i] : 0.0;
    };

    // Vertical domain.
    if (metric == ProfileMetric::speed) {
        d.yDomainLo = 0;
        // Speeds that are all zero give a domain of 0 to 0 here; yDomain widens it when the chart
        // asks.
        d.yDomainHi = speeds.empty() ? 1.1 : 1.1 * *std::max_element(speeds.begin(), speeds.end());
    } else {
        double lowPositive = std::numeric_limits<double>::infinity();
        double low = std::numeric_limits<double>::infinity();
        double high = -std::numeric_limits<double>::infinity();
        for (const auto& p : profile) {
            if (p.altitude > 0)
                lowPositive = std::min(lowPositive, p.altitude);
            low = std::min(low, p.altitude);
            high = std::max(high, p.altitude);
        }
        // The floor is the lowest altitude above zero, if there is one, while the margin is taken
        // from the full spread. Altitudes 0, 100 and 300 give a margin of 300 * 0.08 = 24 and a
        // domain of 100 to 324.
        const double lo = std::isfinite(lowPositive) ? lowPositive : low;
        const double margin = std::max(10.0, (high - lo) * 0.08);
        d.yDomainLo = lo;
        d.yDomainHi = high + margin;
    }

    // Horizontal values.
    std::vector<double> xs(n, 0.0);
    std::vector<double> seconds; // the time axis, in seconds
    if (mode == ProfileMode::time) {
        seconds = ElevationProfileBuilder::chartSeconds(profile, partGaps);
        // Stopping here keeps the new vertical domain and totalKm, but the axis title, the
        // heart-rate range and xDomainHi remain those of `previous`.
        if (seconds.empty())
            return d;
        const double duration = seconds.back();
        // Minutes are used below an hour and a half: 5340 s ends the axis at 89 min, 5400 s at 1.5
        // h. The title below must use the same limit.
        const double unit = duration < 5400 ? 60.0 : 3600.0;
        d.xAxisLabel = duration < 5400 ? "Temps (min)" : "Temps (h)";
        for (std::size_t i = 0; i < n; ++i)
            xs[i] = seconds[i] / unit;
        // The heart-rate overlay, scaled onto the main curve's domain.
        double lo = std::numeric_limits<double>::infinity();
        double hi = -std::numeric_limits<double>::infinity();
        int count = 0;
        for (const auto& p : profile)
            if (p.heartRate && *p.heartRate > 0) {
                lo = std::min(lo, *p.heartRate);
                hi = std::max(hi, *p.heartRate);
                ++count;
            }
        // A single reading or a constant rate has no range to scale by; the division by hi - lo
        // below would fail. Equal bounds also make showsHeartRate false.
        if (count < 2 || lo >= hi) {
            d.hrMin = d.hrMax = 0;
        } else {
            d.hrMin = lo;
            d.hrMax = hi;
            d.hrLine.reserve(static_cast<std::size_t>(count));
            for (std::size_t i = 0; i < n; ++i) {
                const auto& hr = profile[i].heartRate;
                if (!hr || *hr <= 0)
                    continue;
                // Ids count the kept vertices, not the profile points, so points without a reading
                // leave no gap in them. With a range of 100 to 180 and a domain of 0 to 22, a rate
                // of 140 lands at 0.5 * 22 = 11.
                d.hrLine.push_back({static_cast<std::int64_t>(d.hrLine.size()), xs[i],
                                    d.yDomainLo + (*hr - lo) / (hi - lo) * (d.yDomainHi - d.yDomainLo)});
            }
        }
    } else {
        d.xAxisLabel = ProfileDerivation::isSailing(type) ? "Distance (NM)" : "Distance (km)";
        for (std::size_t i = 0; i < n; ++i)
            xs[i] = profile[i].distanceFromStart / divisor;
    }
    d.xDomainHi = xs.back();

    d.linePoints.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        d.linePoints.push_back({static_cast<std::int64_t>(i), xs[i], yValue(i)});

    // Runs of equally labelled segments.
    const SlopeScale slopes = slopeScale(type);
    const SpeedScale speedScale = SpeedScale::forActivityType(type);
    std::vector<std::string> slopeLabels;
    // classLabel indexes these labels by the category's integer value, so the list has to follow
    // that order, starting at 0.
    for (SlopeCategory c : {SlopeCategory::gentle, SlopeCategory::moderate, SlopeCategory::steep,
                            SlopeCategory::veryStep, SlopeCategory::descent})
        slopeLabels.push_back(slopes.label(c));
    std::vector<std::string> speedLabels;
    // The same holds here for rawValue: the label at position r must belong to the category whose
    // raw value is r.
    for (SpeedCategory c : allSpeedCategories())
        speedLabels.push_back(speedScale.label(c));
    // A class as an index into a small table, so runs compare integers.
    enum : int { pauseClass = 100, movingClass = 101 };
    // Slope classes use their own value, speed classes are shifted by 10, and the two special
    // classes lie above both. A pause wins over everything else. Time mode with altitudes tells
    // only moving from paused, without slope classes.
    auto segmentClass = [&](std::size_t i) -> int {
        if (i < paused.size() && paused[i])
            return pauseClass;
        if (metric == ProfileMetric::speed)
            return 10 + rawValue(speedScale.category(i < speeds.size() ? speeds[i] : 0.0));
        if (mode == ProfileMode::time)
            return movingClass;
        return static_cast<int>(slopes.category(profile[i].slope));
    };
    auto classLabel = [&](int c) -> const std::string& {
        static const std::string pause = "Pause";
        static const std::string moving = "En mouvement";
        // The special classes must be tested before c >= 10, which would also accept 100 and 101
        // and index past the speed labels.
        if (c == pauseClass)
            return pause;
        if (c == movingClass)
            return moving;
        if (c >= 10)
            return speedLabels[static_cast<std::size_t>(c - 10)];
        return slopeLabels[static_cast<std::size_t>(c)];
    };
    auto classColor = [&](int c) -> ColorComponents {
        if (c == pauseClass)
            return ProfileColors::gray;
        if (c == movingClass)
            return ProfileColors::green;
        if (c >= 10)
            return colorComponents(static_cast<SpeedCategory>(c - 10));
        return colorComponents(static_cast<SlopeCategory>(c));
    };

    std::int64_t areaId = 0;
    int k = 0;
    std::size_t s = 0;
    // The extra quarter leaves room for the boundary points, which are stored twice.
    d.areaPoints.reserve(n + n / 4);
    // Each pass takes segments s to e - 1 and emits points s to e. The next run starts at the same
    // point e, so neighbouring areas meet without a gap: five points with segment classes A, A, B,
    // B give points 0 to 2 and 2 to 4. As e is at least s + 1, the loop always advances.
    while (s < n - 1) {
        const int c = segmentClass(s);
        const std::string& label = classLabel(c);
        std::size_t e = s + 1;
        while (e < n - 1) {
            const int ce = segmentClass(e);
            // Different classes that share a label merge into one run, coloured by its first
            // segment's class. Comparing the integers first spares the text comparison in the
            // common case.
            if (ce != c && classLabel(ce) != label)
                break;
            ++e;
        }
        std::string key = runKey(k);
        d.styleScale.emplace(key, classColor(c));
        // areaId runs on across runs, so the two copies of a boundary point get different ids.
        for (std::size_t j = s; j <= e; ++j)
            d.areaPoints.push_back({areaId++, xs[j], yValue(j), key});
        ++k;
        s = e;
    }

    // Hover samples.
    d.hoverSamples.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& p = profile[i];
        SlopeHoverSample h;
        h.x = xs[i];
        h.distanceKm = p.distanceFromStart / divisor;
        h.altitude = p.altitude;
        h.slope = p.slope;
        h.plotY = yValue(i);
        if (p.latitude && p.longitude)
            h.coordinate = Coordinate{*p.latitude, *p.longitude};
        h.speed = i < speeds.size() ? speeds[i] : 0.0;
        h.hr = p.heartRate;
        if (mode == ProfileMode::time) {
            // This is the scaling used for hrLine, so a hover mark sits on the drawn line; without
            // a usable range it stays empty.
            if (d.hrMax - d.hrMin > 0 && p.heartRate && *p.heartRate > 0)
                h.hrPlotY = d.yDomainLo + (*p.heartRate - d.hrMin) / (d.hrMax - d.hrMin) * (d.yDomainHi - d.yDomainLo);
            if (p.timestamp)
                h.elapsed = seconds[i];
            // The flag describes the segment that starts at this point. The last point starts none
            // and counts as moving.
            h.moving = !(i < paused.size() && paused[i]);
        }
        h.clock = p.timestamp;
        d.hoverSamples.push_back(std::move(h));
    }
    return d;
}

bool showsHeartRate(const ProfileChartData& data, ProfileMode mode)
{
    // The range alone is not enough: a build that stopped early can carry hrMin and hrMax over
    // from `previous` with an empty line.
    return mode == ProfileMode::time && !data.hrLine.empty() && data.hrMax > data.hrMin;
}

ClosedRange yDomain(const ProfileChartData& data)
{
    const double lo = data.yDomainLo;
    // A flat domain of 0 to 0 becomes 0 to 1, so the range never has zero height.
    const double hi = data.yDomainHi > lo + 1 ? data.yDomainHi : lo + 1;
    return {lo, hi};
}

std::vector<HeartRateTick> heartRateTicks(const ProfileChartData& data, ProfileMode mode)
{
    std::vector<HeartRateTick> ticks;
    if (!showsHeartRate(data, mode))
        return ticks;
    const double d = data.hrMax - data.hrMin;
    const double step = d > 80 ? 40 : d > 40 ? 20 : 10;
    // Marks fall on multiples of the step inside the range. For 95 to 170 the spread is 75, the
    // step 20 and the first mark ceil(4.75) * 20 = 100, followed by 120, 140 and 160.
    // showsHeartRate has already ensured that d is above zero.
    for (double v = std::ceil(data.hrMin / step) * step; v <= data.hrMax; v += step)
        ticks.push_back({data.yDomainLo + (v - data.hrMin) / d * (data.yDomainHi - data.yDomainLo),
                         static_cast<int>(v)});
    return ticks;
}

} // namespace corvel::ProfileChartBuilder
