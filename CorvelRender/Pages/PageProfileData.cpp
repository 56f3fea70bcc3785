/*
 * Prepares a page's chart data and its map track. The chart side thins the profile, works out
 * pauses, speeds and classes per point, and writes them as the text of a JavaScript object whose
 * arrays run in parallel, one entry per kept point. The map side thins track points, carries the
 * starts of track parts over to the thinned indexes, picks the indexes to draw and gives colours
 * per point. rawSpeeds() and windowMean() serve both sides, so charts and track smooth speed in
 * the same way.
 */
#include "CorvelRender/Pages/PageProfileData.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/SlopeScale.h"
#include "CorvelCore/Track/SpeedScale.h"
#include "CorvelRender/Pages/PageText.h"

namespace corvel::Pages {

namespace {

// The speed and map slope class tables are the track model's own colours.
ColorComponents speedClassColor(SpeedCategory c) { return colorComponents(c); }
ColorComponents mapSlopeColor(SlopeCategory c) { return colorComponents(c); }

using Out = fmt::memory_buffer;

// `item` writes the element itself; the comma goes before each one but the first, so n = 0 gives
// "[]".
template <class F>
void array(Out& out, std::size_t n, F item)
{
    out.push_back('[');
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0)
            out.push_back(',');
        item(i);
    }
    out.push_back(']');
}

void texts(Out& out, const std::vector<std::string>& values)
{
    array(out, values.size(), [&](std::size_t i) { fmt::format_to(std::back_inserter(out), "\"{}\"", values[i]); });
}

template <class F>
void fixed(Out& out, std::size_t n, const char* format, F value)
{
    array(out, n, [&](std::size_t i) { fmt::format_to(std::back_inserter(out), fmt::runtime(format), value(i)); });
}

ElevationProfile reduced(const ElevationProfile& profile, bool hasAltitude)
{
    constexpr std::size_t limit = 1200;
    if (profile.size() <= limit)
        return profile;
    if (hasAltitude)
        return ElevationProfileBuilder::simplify(profile, limit, 1.0);
    // Rounding the step up holds the count down: 3000 points give a step of 3, so 1000 points are
    // kept, plus the last one if needed.
    auto step = static_cast<std::size_t>(std::ceil(static_cast<double>(profile.size()) / limit));
    ElevationProfile out;
    for (std::size_t i = 0; i < profile.size(); i += step)
        out.push_back(profile[i]);
    // Compared by distance, not by index: an end point at the same distance as the last kept one
    // adds nothing to the axis.
    if (out.back().distanceFromStart != profile.back().distanceFromStart)
        out.push_back(profile.back());
    return out;
}

// Raw speeds in m/s per point: a gap of more than 600 s, or none, carries the
// speed before over; the first takes the second's.
// The step into each of `partStarts` tells no speed (the recorder was off):
// the speed before carries over it.
std::vector<double> rawSpeeds(const ElevationProfile& p, std::span<const std::size_t> partStarts = {})
{
    std::size_t n = p.size();
    std::vector<double> raw(n, 0.0);
    auto part = partStarts.begin();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // The cursor only moves forward, so `partStarts` must be in ascending order.
        while (part != partStarts.end() && *part < i + 1)
            ++part;
        const bool opensPart = part != partStarts.end() && *part == i + 1;
        double dt = (p[i].timestamp && p[i + 1].timestamp) ? secondsBetween(*p[i].timestamp, *p[i + 1].timestamp) : 0;
        // The entry belongs to the step that arrives at the point: 50 m in 10 s gives 5 m/s at i +
        // 1, and a gap of 900 s after it keeps the 5.
        raw[i + 1] = (!opensPart && dt > 0 && dt <= 600) ? (p[i + 1].distanceFromStart - p[i].distanceFromStart) / dt
                                                         : raw[i];
    }
    if (n >= 2)
        raw[0] = raw[1];
    return raw;
}

// Mean over up to five points centred on i, divided by the number really used: for {2, 4, 6, 8}
// and i = 0 it is (2 + 4 + 6) / 3 = 4. `raw` must not be empty, since size() - 1 would wrap
// around.
double windowMean(const std::vector<double>& raw, std::size_t i)
{
    std::size_t a = i >= 2 ? i - 2 : 0;
    std::size_t b = std::min(i + 2, raw.size() - 1);
    double sum = 0;
    for (std::size_t k = a; k <= b; ++k)
        sum += raw[k];
    return sum / static_cast<double>(b - a + 1);
}

} // namespace

std::string profileData(const ElevationProfile& whole, const ActivitySummary& activity, bool hasAltitude,
                        const PauseRule& pauses)
{
    if (whole.size() < 2)
        return {};
    // Pauses are sought in the whole profile, before it is thinned, so the points dropped later
    // still count towards them.
    return profileDataFromPauses(whole, activity, hasAltitude,
                                 ElevationProfileBuilder::pauseIntervals(whole, pauses.thresholdSeconds(), pauses.radiusMeters));
}

std::string profileDataFromPauses(const ElevationProfile& whole, const ActivitySummary& activity, bool hasAltitude,
                                  const std::vector<PauseInterval>& intervals, std::span<const PauseInterval> partGaps)
{
    if (whole.size() < 2)
        return {};
    ElevationProfile p = reduced(whole, hasAltitude);
    std::size_t n = p.size();
    bool sailing = isSailing(activity);
    SlopeScale slopes = slopeScale(activity.activityType);
    SpeedScale speeds = SpeedScale::forActivityType(activity.activityType);

    // The "cat" array further down holds positions in this list, so the colours and labels must
    // keep its order.
    std::vector<SlopeCategory> cats = slopes.categories();
    std::vector<std::string> catColors;
    std::vector<std::string> catLabels;
    for (auto c : cats) {
        catColors.push_back(hexColor(ChartColors::slope(c)));
        catLabels.push_back(slopes.label(c));
    }
    std::vector<std::string> speedColors;
    std::vector<std::string> speedLabels;
    for (auto c : speeds.categories()) {
        speedColors.push_back(hexColor(speedClassColor(c)));
        speedLabels.push_back(speeds.label(c));
    }

    // True when the step from i to i + 1 overlaps a pause. The comparisons are strict, so a pause
    // that starts exactly when the step ends does not count, nor does a step without both times.
    auto segmentPaused = [&](std::size_t i) {
        if (!p[i].timestamp || !p[i + 1].timestamp)
            return false;
        for (const auto& iv : intervals)
            if (*p[i].timestamp < iv.end && iv.start < *p[i + 1].timestamp)
                return true;
        return false;
    };
    std::vector<int> paused(n, 0);
    if (!intervals.empty())
        for (std::size_t i = 0; i + 1 < n; ++i)
            if (segmentPaused(i))
                paused[i] = paused[i + 1] = 1;

    std::vector<double> raw = rawSpeeds(p);
    std::vector<double> spd(n, 0.0);
    std::vector<int> scat(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        // From m/s to km/h, then to knots for sailing: 5 m/s is 18 km/h or about 9.72 knots. The
        // class below is looked up with the converted value.
        double v = paused[i] ? 0.0 : windowMean(raw, i) * 3.6;
        if (!paused[i] && sailing)
            v /= 1.852;
        spd[i] = v;
        scat[i] = rawValue(speeds.category(v));
    }

    Out out;
    auto put = [&](std::string_view s) { out.append(s.data(), s.data() + s.size()); };
    // The keys are not quoted, so the text is a JavaScript object literal and not JSON.
    put("{hasAlt:");
    put(hasAltitude ? "true" : "false");
    put(",cats:");
    texts(out, catColors);
    put(",catLabels:");
    texts(out, catLabels);
    put(",speedCats:");
    texts(out, speedColors);
    put(",speedLabels:");
    texts(out, speedLabels);
    put(",spd:");
    fixed(out, n, "{:.1f}", [&](std::size_t i) { return spd[i]; });
    put(",scat:");
    fixed(out, n, "{}", [&](std::size_t i) { return scat[i]; });
    put(sailing ? ",speedUnit:\"nœuds\",distUnit:\"NM\"" : ",speedUnit:\"km/h\",distUnit:\"km\"");
    // The distances below are written in kilometres for sailing too; this factor turns them into
    // nautical miles, 18.52 km into 10.
    fmt::format_to(std::back_inserter(out), ",distFactor:{:.6f}", sailing ? 1.0 / 1.852 : 1.0);
    put(",paused:");
    fixed(out, n, "{}", [&](std::size_t i) { return paused[i]; });

    auto latLon = [&]() {
        put(",lat:");
        // A point without a position is written as 0, which keeps this array as long as the
        // others.
        fixed(out, n, "{:.5f}", [&](std::size_t i) { return p[i].latitude.value_or(0.0); });
        put(",lon:");
        fixed(out, n, "{:.5f}", [&](std::size_t i) { return p[i].longitude.value_or(0.0); });
    };
    put(",distance:{x:");
    fixed(out, n, "{:.3f}", [&](std::size_t i) { return p[i].distanceFromStart / 1000.0; });
    put(",alt:");
    fixed(out, n, "{:.1f}", [&](std::size_t i) { return p[i].altitude; });
    put(",cat:");
    fixed(out, n, "{}", [&](std::size_t i) {
        auto it = std::find(cats.begin(), cats.end(), slopes.category(p[i].slope));
        // A class that is not in the list takes the first entry's index, so the number stays a
        // valid position.
        return it == cats.end() ? 0 : static_cast<int>(it - cats.begin());
    });
    latLon();
    put("}");

    const std::vector<double> elapsed = ElevationProfileBuilder::chartSeconds(p, partGaps);
    if (elapsed.empty()) {
        // The first brace closes the time object, the second the whole one.
        put(",time:{available:false}}");
        return fmt::to_string(out);
    }
    double span = elapsed.back();
    // Under 90 minutes the axis is in minutes, from there on in hours: 5399 s is written as
    // 89.983, 5400 s as 1.500.
    double divisor = span < 5400 ? 60.0 : 3600.0;
    put(span < 5400 ? ",time:{available:true,axisLabel:\"Temps (min)\",x:" : ",time:{available:true,axisLabel:\"Temps (h)\",x:");
    fixed(out, n, "{:.3f}", [&](std::size_t i) { return elapsed[i] / divisor; });
    put(",alt:");
    fixed(out, n, "{:.1f}", [&](std::size_t i) { return p[i].altitude; });
    put(",moving:");
    fixed(out, n, "{}", [&](std::size_t i) { return paused[i] ? 0 : 1; });
    put(",hr:");
    auto rated = std::count_if(p.begin(), p.end(), [](const auto& q) { return q.heartRate && *q.heartRate > 0; });
    // A line needs two rated points. With fewer, a single null stands for the whole array;
    // otherwise null marks the points without a rate and the indexes stay aligned.
    if (rated >= 2)
        array(out, n, [&](std::size_t i) {
            if (p[i].heartRate && *p[i].heartRate > 0)
                fmt::format_to(std::back_inserter(out), "{:.0f}", *p[i].heartRate);
            else
                put("null");
        });
    else
        put("null");
    latLon();
    put("}}");
    return fmt::to_string(out);
}

namespace {

// The indexes reduceTrack() keeps of `count` points, over the limit.
std::vector<std::size_t> reducedIndexes(std::size_t count, std::size_t limit)
{
    // For 10 points and a limit of 4 the step is 2.5, giving 0, 2, 5, 7 and then the last index,
    // 9. With count above limit the step exceeds 1, so no index comes twice.
    double step = static_cast<double>(count) / static_cast<double>(limit);
    std::vector<std::size_t> out;
    out.reserve(limit + 1);
    for (std::size_t i = 0; i < limit; ++i)
        out.push_back(static_cast<std::size_t>(step * static_cast<double>(i)));
    out.push_back(count - 1);
    return out;
}

} // namespace

std::vector<TrackPoint> reduceTrack(const std::vector<TrackPoint>& points, std::size_t limit)
{
    // A limit of 0 means no thinning. Otherwise the result has limit + 1 points, the last being
    // the track's own end.
    if (points.size() <= limit || limit == 0)
        return points;
    std::vector<TrackPoint> out;
    out.reserve(limit + 1);
    for (const std::size_t i : reducedIndexes(points.size(), limit))
        out.push_back(points[i]);
    return out;
}

// Finds where the parts start once reduceTrack() has thinned the points, so `count` and `limit`
// must be the ones used there. A start moves to the first kept point at or after it: with 0, 2, 5,
// 7, 9 kept, a start at 3 becomes index 2, where point 5 sits.
std::vector<std::size_t> reducedPartStarts(std::size_t count, std::size_t limit,
                                           std::span<const std::size_t> partStarts)
{
    if (count <= limit || limit == 0 || partStarts.empty())
        return {partStarts.begin(), partStarts.end()};
    const std::vector<std::size_t> kept = reducedIndexes(count, limit);
    std::vector<std::size_t> out;
    auto part = partStarts.begin();
    for (std::size_t j = 1; j < kept.size(); ++j) {
        // Starts already covered by the previous kept point are skipped, so several starts between
        // two kept points give one entry, and a start at 0 gives none.
        while (part != partStarts.end() && *part <= kept[j - 1])
            ++part;
        if (part != partStarts.end() && *part <= kept[j])
            out.push_back(j);
    }
    return out;
}

DrawnIndexes drawnIndexes(const TrackGeometry& geometry, std::size_t first, std::size_t last, std::size_t maxCount)
{
    DrawnIndexes out;
    const std::vector<TrackGeometry::Range> lines = geometry.linesWithin(first, last);
    std::size_t total = 0;
    // Both ends of a range belong to the line, hence the + 1.
    for (const auto& [a, b] : lines)
        total += b - a + 1;
    // One step for all lines together, so a long line gives up more points than a short one.
    const double step = maxCount > 0 && total > maxCount ? static_cast<double>(total) / static_cast<double>(maxCount) : 1.0;
    for (const auto& [a, b] : lines) {
        // Only the second and later lines are noted, as positions in `points` and not as track
        // indexes.
        if (!out.points.empty())
            out.lineStarts.push_back(out.points.size());
        const std::size_t count = b - a + 1;
        // The walk stops short of the line's end, which is then added once, so both ends are kept:
        // a line from 10 to 19 with a step of 2.5 gives 10, 12, 15, 17 and 19. The total may
        // therefore exceed maxCount a little.
        for (double at = 0; static_cast<std::size_t>(at) + 1 < count; at += step)
            out.points.push_back(a + static_cast<std::size_t>(at));
        out.points.push_back(b);
    }
    return out;
}

TrackColors trackColors(const std::vector<TrackPoint>& points, ActivityType type,
                        std::span<const std::size_t> partStarts)
{
    TrackColors out;
    ElevationProfile profile = ElevationProfileBuilder::build(points, partStarts);
    // Slope colours are matched to points by index, so they are left out when the profile does not
    // have exactly one entry per point.
    if (!points.empty() && profile.size() == points.size()) {
        // The map uses the standard slope scale whatever the activity; only the speed scale
        // depends on `type`.
        SlopeScale standard = SlopeScale::standard();
        for (const auto& q : profile)
            out.slope.push_back(hexColor(mapSlopeColor(standard.category(q.slope))));
    }
    if (points.size() >= 2) {
        ElevationProfile all = ElevationProfileBuilder::buildAllPoints(points, partStarts);
        std::vector<double> raw = rawSpeeds(all, partStarts);
        bool knots = rawValue(type) == "sailing";
        SpeedScale scale = SpeedScale::forActivityType(type);
        for (std::size_t i = 0; i < all.size(); ++i) {
            // Pauses are not set to zero here as they are in the chart data; a stop takes the mean
            // of the speeds around it.
            double v = windowMean(raw, i) * 3.6;
            if (knots)
                v /= 1.852;
            out.speed.push_back(hexColor(speedClassColor(scale.category(v))));
        }
    }
    return out;
}

} // namespace corvel::Pages
