/*
 * Turns an elevation profile and a track into plain data that charts and map pictures can draw.
 * Both altitude charts go through emitRuns, which cuts the profile into stretches of one state,
 * gives each a key and records its colour in the scale under that key. The time chart first
 * converts elapsed seconds to minutes or hours, then scales heart rate into the altitude range so
 * that both curves share one vertical axis. The region functions box the track's points in map
 * units with a margin.
 */
#include "CorvelRender/Pages/ProfileChartData.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "CorvelCore/Track/ElevationProfileBuilder.h"

namespace corvel {

namespace ChartColors {
ColorComponents green() { return {52 / 255.0, 199 / 255.0, 89 / 255.0}; }
ColorComponents yellow() { return {1.0, 204 / 255.0, 0.0}; }
ColorComponents orange() { return {1.0, 149 / 255.0, 0.0}; }
ColorComponents red() { return {1.0, 59 / 255.0, 48 / 255.0}; }
ColorComponents blue() { return {0.0, 122 / 255.0, 1.0}; }
ColorComponents grey() { return {142 / 255.0, 142 / 255.0, 147 / 255.0}; }
ColorComponents slope(SlopeCategory category)
{
    switch (category) {
    case SlopeCategory::gentle: return green();
    case SlopeCategory::moderate: return yellow();
    case SlopeCategory::steep: return orange();
    case SlopeCategory::veryStep: return red();
    case SlopeCategory::descent: return blue();
    }
    return grey();
}
} // namespace ChartColors

namespace Pages {

namespace {

// Zero padding makes the text order of the keys match the run order in the scale's std::map:
// unpadded, "10" would sort before "2". This holds up to run 99999.
std::string runKey(int run) { return fmt::format("{:05d}", run); }

// Splits the n − 1 segments into runs of equal state and emits each run's
// covered points; `state(i)` names segment i's state, `color(i)` its colour.
template <class State, class Color, class X>
void emitRuns(const ElevationProfile& profile, State state, Color color, X x,
              std::vector<ProfileChartSample>& samples, ChartColorScale& scale)
{
    // The profile must not be empty, since size() is unsigned and 0 − 1 would wrap to a huge
    // count. Both callers return early below two points.
    std::size_t segments = profile.size() - 1;
    int run = 0;
    int id = 0;
    std::size_t k = 0;
    while (k < segments) {
        std::size_t e = k;
        auto s = state(k);
        while (e + 1 < segments && state(e + 1) == s)
            ++e;
        std::string key = runKey(run);
        scale[key] = color(k);
        // A run over segments k to e covers points k to e + 1, so neighbouring runs both hold the
        // point where they meet and the curve has no gap. Five points with states A A B B give
        // points 0, 1, 2 and then 2, 3, 4, with ids 0 to 5.
        for (std::size_t i = k; i <= e + 1; ++i)
            samples.push_back({id++, x(i), profile[i].altitude, key});
        ++run;
        k = e + 1;
    }
}

} // namespace

DistanceSamples distanceSamples(const ElevationProfile& profile, const SlopeScale& scale)
{
    DistanceSamples out;
    if (profile.size() < 2)
        return out;
    // Segment i takes its slope from its starting point. Runs are split on the class label, and
    // the colour comes from the run's first segment.
    emitRuns(
        profile, [&](std::size_t i) { return scale.label(scale.category(profile[i].slope)); },
        [&](std::size_t i) { return ChartColors::slope(scale.category(profile[i].slope)); },
        [&](std::size_t i) { return profile[i].distanceFromStart / 1000.0; }, out.samples, out.scale);
    return out;
}

PDFTimeProfile timeProfile(const ElevationProfile& profile, const PauseRule& pauses)
{
    if (profile.size() < 2)
        return {};
    return timeProfileFromMask(profile, ElevationProfileBuilder::pauseMask(profile, pauses.thresholdSeconds(), pauses.radiusMeters));
}

PDFTimeProfile timeProfileFromMask(const ElevationProfile& profile, const std::vector<bool>& mask,
                                   std::span<const std::size_t> profileParts)
{
    PDFTimeProfile out;
    if (profile.size() < 2)
        return out;
    std::vector<double> elapsed =
        ElevationProfileBuilder::chartSeconds(profile, ElevationProfileBuilder::partGaps(profile, profileParts));
    if (elapsed.empty())
        return out;
    double span = elapsed.back();
    // The limit is 90 minutes: 5399 s is shown in minutes, 5400 s as 1.5 h. The divisor and the
    // label test the same limit and must change together.
    double divisor = span < 5400 ? 60.0 : 3600.0;
    out.axisLabel = span < 5400 ? "Temps (min)" : "Temps (h)";
    for (double& e : elapsed)
        e /= divisor;
    double maxAlt = -std::numeric_limits<double>::infinity();
    for (const auto& p : profile)
        maxAlt = std::max(maxAlt, p.altitude);
    out.yDomainHi = 1.05 * maxAlt;

    // A mask shorter than the profile counts as moving beyond its end.
    auto paused = [&](std::size_t i) { return i < mask.size() && mask[i]; };
    emitRuns(
        profile, paused, [&](std::size_t i) { return paused(i) ? ChartColors::grey() : ChartColors::green(); },
        [&](std::size_t i) { return elapsed[i]; }, out.samples, out.scale);

    std::vector<double> rates;
    for (const auto& p : profile)
        if (p.heartRate && *p.heartRate > 0)
            rates.push_back(*p.heartRate);
    if (rates.size() >= 2) {
        auto [lo, hi] = std::minmax_element(rates.begin(), rates.end());
        double minimum = *lo;
        double maximum = *hi;
        // Equal readings would give a range of 0 and a division by zero below, so a flat heart
        // rate gets neither curve nor ticks.
        if (maximum > minimum) {
            double range = maximum - minimum;
            // The top of the drawn range: a track at 0 m (a sailing one) or
            // below sea level still gets a visible curve and ticks.
            double top = std::max(1.0, out.yDomainHi);
            int id = 0;
            // The lowest reading lands at 0 and the highest at `top`: with 100 to 160 bpm and a
            // top of 210, 130 bpm is drawn at 105.
            for (std::size_t i = 0; i < profile.size(); ++i)
                if (profile[i].heartRate && *profile[i].heartRate > 0)
                    out.hr.push_back({id++, elapsed[i], (*profile[i].heartRate - minimum) / range * top});
            // Ticks fall on multiples of the step inside the range. From 95 to 155 bpm the range
            // is 60 and the step 20, which gives 100, 120 and 140.
            double step = range > 80 ? 40 : range > 40 ? 20 : 10;
            for (double v = std::ceil(minimum / step) * step; v <= maximum; v += step)
                out.hrTicks.push_back({(v - minimum) / range * top, static_cast<int>(v)});
        }
    }
    out.available = true;
    return out;
}

double pauseBeside(double duration, double movingTime)
{
    // A NaN on either side or an infinite duration gives 0 as well.
    return std::isfinite(duration) && duration > movingTime ? duration - movingTime : 0;
}

std::optional<MapRect> trackRegion(const std::vector<TrackPoint>& points)
{
    if (points.empty())
        return std::nullopt;
    double x0 = std::numeric_limits<double>::infinity();
    double y0 = x0;
    double x1 = -x0;
    double y1 = -x0;
    for (const auto& p : points) {
        QPointF m = WebMercator::mapPoint(Coordinate{p.latitude, p.longitude});
        x0 = std::min(x0, m.x());
        x1 = std::max(x1, m.x());
        y0 = std::min(y0, m.y());
        y1 = std::max(y1, m.y());
    }
    double w = x1 - x0;
    double h = y1 - y0;
    // A track running exactly along one axis passes this test; the added unit below then gives its
    // flat side a width of 2.
    if (w == 0 && h == 0)
        return std::nullopt;
    // The margin goes on both sides: a width of 1000 gets 81 on each, 1162 in total.
    double dx = w * 0.08 + 1;
    double dy = h * 0.08 + 1;
    return MapRect{x0 - dx, y0 - dy, w + 2 * dx, h + 2 * dy};
}

std::optional<MapRect> drawnRegion(const TrackGeometry& geometry)
{
    // The lines' points: a stray point far off frames nothing.
    std::vector<TrackPoint> drawn;
    for (const std::size_t i : geometry.drawnPoints())
        drawn.push_back(geometry.points()[i]);
    return trackRegion(drawn);
}

} // namespace Pages
} // namespace corvel
