#include "CorvelCore/Track/ElevationProfileBuilder.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/PlausibleSpeeds.h"
#include "CorvelCore/Track/StillStretches.h"

namespace corvel::ElevationProfileBuilder {

namespace {

// Windows up to this many points are summed directly, in order; wider ones
// (a recorder standing still piles points into one window) read a prefix sum
// so that smoothing stays linear.
constexpr std::size_t directSumLimit = 64;

// Slope from the smoothed altitudes between indexes b and e.
double slopeBetween(std::size_t b, std::size_t e, std::span<const double> d, std::span<const double> s)
{
    const double span = d[e] - d[b];
    if (span <= 1.0)
        return 0;
    return (s[e] - s[b]) / span * 100;
}

// Slopes at every index in one pass: both ends of the reach move forward only.
std::vector<double> slopesAlong(std::span<const double> d, std::span<const double> s, double reach)
{
    const std::size_t n = d.size();
    std::vector<double> out(n, 0.0);
    std::size_t b = 0;
    std::size_t e = 0;
    for (std::size_t j = 0; j < n; ++j) {
        while (b + 1 < j && d[j] - d[b + 1] >= reach)
            ++b;
        e = std::max(e, std::min(j + 1, n - 1));
        while (e < n - 1 && !(d[e] - d[j] >= reach))
            ++e;
        out[j] = slopeBetween(b, j + 1 < n ? e : j, d, s);
    }
    return out;
}

} // namespace

std::vector<double> smoothAltitudes(std::span<const double> a, std::span<const double> d, double window)
{
    const std::size_t n = a.size();
    if (n < 3 || d.size() != n)
        return std::vector<double>(a.begin(), a.end());
    std::vector<long double> prefix;
    std::vector<double> s(n);
    std::size_t lo = 0;
    std::size_t hi = 0;
    for (std::size_t j = 0; j < n; ++j) {
        while (lo < j && !(d[j] - d[lo] <= window))
            ++lo;
        hi = std::max(hi, j);
        while (hi + 1 < n && d[hi + 1] - d[j] <= window)
            ++hi;
        const std::size_t count = hi - lo + 1;
        if (count <= directSumLimit) {
            double sum = 0;
            for (std::size_t k = lo; k <= hi; ++k)
                sum += a[k];
            s[j] = sum / static_cast<double>(count);
        } else {
            if (prefix.empty()) {
                prefix.resize(n + 1);
                prefix[0] = 0;
                for (std::size_t k = 0; k < n; ++k)
                    prefix[k + 1] = prefix[k] + a[k];
            }
            s[j] = static_cast<double>((prefix[hi + 1] - prefix[lo]) / static_cast<long double>(count));
        }
    }
    return s;
}

double slopeAt(std::size_t j, std::span<const double> d, std::span<const double> s, double reach)
{
    const std::size_t n = d.size();
    if (j >= n || s.size() != n)
        return 0;
    std::size_t b = 0;
    for (std::size_t k = j; k-- > 0;)
        if (d[j] - d[k] >= reach) {
            b = k;
            break;
        }
    std::size_t e = j;
    if (j + 1 < n) {
        e = n - 1;
        for (std::size_t k = j + 1; k < n; ++k)
            if (d[k] - d[j] >= reach) {
                e = k;
                break;
            }
    }
    return slopeBetween(b, e, d, s);
}

namespace {

// A step into a part is ground covered when it lasts less than this, the
// default pause threshold: a longer one is a break whatever its pace.
constexpr double coveredStepSeconds = 300.0;
// How far from the track's own pace such a step may be.
constexpr double paceFactor = 3.0;
// An untimed step into a part longer than this is a jump, whatever the track's steps.
constexpr double longestUntimedStep = 200.0;
// Any step without a speed (an end untimed) is a position error when it is
// this many times the track's usual step and at least this long: a point
// at 0°, 0° or another continent, never a straight leg of a sparse route.
constexpr double untimedJumpFactor = 200.0;
constexpr double shortestUntimedJump = 10000.0;

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}


// What the steps inside the parts (those not into one of `partStarts`) tell
// of the track: its own pace, and the steps to a position that cannot be its.
struct StepScan {
    double pace = 0;        // median speed of the timed moving steps
    double stepTime = 0;    // their median duration
    double stepLength = 0;  // median length of every step that moves
    std::vector<std::size_t> jumps;
};

StepScan scanSteps(std::span<const TrackPoint> track, std::span<const std::size_t> partStarts)
{
    StepScan scan;
    std::vector<double> speeds;
    std::vector<double> stepTimes;
    std::vector<double> lengths;
    std::vector<std::size_t> fast;
    std::vector<std::size_t> longUntimed;
    std::size_t timedSteps = 0;
    auto part = partStarts.begin();
    for (std::size_t i = 1; i < track.size(); ++i) {
        while (part != partStarts.end() && *part < i)
            ++part;
        if (part != partStarts.end() && *part == i)
            continue;
        const double length = GeoMath::haversineDistance(track[i - 1], track[i]);
        if (length > 0)
            lengths.push_back(length);
        // Points stamped at one instant tell no time: their step is untimed.
        const auto dt = timedStepSeconds(track[i - 1], track[i]);
        if (!dt) {
            if (length > shortestUntimedJump)
                longUntimed.push_back(i);
            continue;
        }
        ++timedSteps;
        // Faster than anything moves (over at least a second).
        if (length > PlausibleSpeeds::fastestSpeed * std::max(*dt, 1.0))
            fast.push_back(i);
        if (length / *dt > 0.5) {
            speeds.push_back(length / *dt);
            stepTimes.push_back(*dt);
        }
    }
    scan.pace = median(std::move(speeds));
    scan.stepTime = median(std::move(stepTimes));
    scan.stepLength = median(std::move(lengths));
    // Most steps that fast: the times are not those of travel (a route
    // stamped as it was drawn), and only the steps' lengths tell a jump.
    if (fast.size() >= 2 && 2 * fast.size() > timedSteps) {
        for (const std::size_t i : fast)
            if (GeoMath::haversineDistance(track[i - 1], track[i]) > shortestUntimedJump)
                longUntimed.push_back(i);
        fast.clear();
        std::sort(longUntimed.begin(), longUntimed.end());
    }
    scan.jumps = std::move(fast);
    // Without a time, absurdly long beside the track's own steps.
    for (const std::size_t i : longUntimed)
        if (GeoMath::haversineDistance(track[i - 1], track[i]) > untimedJumpFactor * scan.stepLength)
            scan.jumps.push_back(i);
    std::sort(scan.jumps.begin(), scan.jumps.end());
    return scan;
}

} // namespace

std::optional<double> timedStepSeconds(const TrackPoint& a, const TrackPoint& b)
{
    if (!a.timestamp || !b.timestamp)
        return std::nullopt;
    const double dt = secondsBetween(*a.timestamp, *b.timestamp);
    return dt > 0 ? std::optional<double>(dt) : std::nullopt;
}

std::vector<std::size_t> partBreaks(std::span<const TrackPoint> track, std::span<const std::size_t> partStarts)
{
    const StepScan scan = scanSteps(track, partStarts);
    if (partStarts.empty())
        return scan.jumps;
    std::vector<std::size_t> breaks;
    for (const std::size_t i : partStarts) {
        if (i == 0 || i >= track.size() || (!breaks.empty() && breaks.back() >= i))
            continue;
        const double length = GeoMath::haversineDistance(track[i - 1], track[i]);
        bool covered = false;
        if (const auto step = timedStepSeconds(track[i - 1], track[i])) {
            const double dt = *step;
            const double speed = length / dt;
            covered = dt < coveredStepSeconds && scan.pace > 0
                && speed <= std::min(paceFactor * scan.pace, PlausibleSpeeds::fastestSpeed)
                && (speed >= scan.pace / paceFactor || dt <= paceFactor * scan.stepTime);
        } else if (track[i - 1].timestamp.has_value() == track[i].timestamp.has_value()) {
            // Both untimed, or stamped at one instant: judged by the length.
            covered = scan.stepLength > 0 && length <= std::min(paceFactor * scan.stepLength, longestUntimedStep);
        }
        if (!covered)
            breaks.push_back(i);
    }
    if (scan.jumps.empty())
        return breaks;
    std::vector<std::size_t> both;
    both.reserve(breaks.size() + scan.jumps.size());
    std::merge(breaks.begin(), breaks.end(), scan.jumps.begin(), scan.jumps.end(), std::back_inserter(both));
    return both;
}

std::vector<double> distancesAcross(std::span<const TrackPoint> track, std::span<const std::size_t> breaks)
{
    // A recorder left standing adds its drift to no distance, nor a receiver's excursion its jumps.
    return StillStretches::ground(track, breaks).along;
}

std::vector<double> trackDistances(std::span<const TrackPoint> track, std::span<const std::size_t> partStarts)
{
    return distancesAcross(track, partBreaks(track, partStarts));
}

namespace {

// The track's own distances (distancesAcross()) at the points that have an
// altitude: the profile's axis is the track's, the points between two
// altitudes counted, so that a position on it is a position on the track.
// `parts`: the indexes of kept points that a break lies before.
// `known`: the track's distancesAcross() when the caller has them already.
std::vector<double> altitudeDistances(const Track& track, std::span<const std::size_t> breaks,
                                      std::vector<std::size_t>& kept, std::vector<std::size_t>* parts = nullptr,
                                      std::span<const double> known = {})
{
    if (parts)
        parts->clear();
    kept.clear();
    kept.reserve(track.size());
    for (std::size_t i = 0; i < track.size(); ++i)
        if (track[i].altitude)
            kept.push_back(i);
    if (kept.size() < 2)
        return std::vector<double>(kept.size(), 0.0);
    std::vector<double> computed;
    if (known.size() != track.size())
        computed = distancesAcross(track, breaks);
    const std::span<const double> along = known.size() == track.size() ? known : std::span<const double>(computed);
    std::vector<double> d(kept.size());
    auto part = breaks.begin();
    for (std::size_t k = 0; k < kept.size(); ++k) {
        d[k] = along[kept[k]];
        if (k == 0 || !parts)
            continue;
        while (part != breaks.end() && *part <= kept[k - 1])
            ++part;
        if (part != breaks.end() && *part <= kept[k])
            parts->push_back(k);
    }
    return d;
}

} // namespace

std::vector<std::size_t> profilePartStarts(const Track& track, std::span<const std::size_t> partStarts,
                                           bool everyPoint)
{
    return profilePartStartsAt(track, partBreaks(track, partStarts), everyPoint);
}

std::vector<std::size_t> profilePartStartsAt(const Track& track, std::span<const std::size_t> breaks, bool everyPoint)
{
    std::vector<std::size_t> out;
    if (breaks.empty())
        return out;
    // The profile index of the first track point at or after each part's first.
    std::size_t index = 0;
    std::size_t i = 0;
    for (const std::size_t start : breaks) {
        for (; i < track.size() && i < start; ++i)
            if (everyPoint || track[i].altitude)
                ++index;
        while (i < track.size() && !everyPoint && !track[i].altitude)
            ++i;
        if (i >= track.size())
            break;
        if (index > 0 && (out.empty() || out.back() != index))
            out.push_back(index);
    }
    return out;
}

namespace {

// Smoothed altitudes and slopes part by part: neither the smoothing window
// nor the slope's reach crosses the step into a part, which was never climbed.
void smoothPartByPart(std::span<const double> a, std::span<const double> d, std::span<const std::size_t> parts,
                      std::vector<double>& smoothed, std::vector<double>* slope)
{
    const std::size_t n = a.size();
    smoothed.assign(n, 0.0);
    if (slope)
        slope->assign(n, 0.0);
    std::size_t begin = 0;
    for (std::size_t p = 0; p <= parts.size(); ++p) {
        const std::size_t end = p < parts.size() ? std::min(parts[p], n) : n;
        if (end <= begin)
            continue;
        const std::size_t count = end - begin;
        const std::vector<double> s = smoothAltitudes(a.subspan(begin, count), d.subspan(begin, count), smoothingWindow);
        std::copy(s.begin(), s.end(), smoothed.begin() + static_cast<std::ptrdiff_t>(begin));
        if (slope) {
            const std::vector<double> g = slopesAlong(d.subspan(begin, count), s, slopeReach);
            std::copy(g.begin(), g.end(), slope->begin() + static_cast<std::ptrdiff_t>(begin));
        }
        begin = end;
    }
}

} // namespace

ElevationProfile build(const Track& track, std::span<const std::size_t> partStarts)
{
    return buildAlong(track, partBreaks(track, partStarts), {});
}

ElevationProfile buildAlong(const Track& track, std::span<const std::size_t> breaks, std::span<const double> distances)
{
    std::vector<std::size_t> kept;
    std::vector<std::size_t> parts;
    const std::vector<double> d = altitudeDistances(track, breaks, kept, &parts, distances);
    const std::size_t n = kept.size();
    if (n < 2)
        return {};
    std::vector<double> a(n);
    for (std::size_t i = 0; i < n; ++i)
        a[i] = *track[kept[i]].altitude;
    std::vector<double> s;
    std::vector<double> slope;
    smoothPartByPart(a, d, parts, s, &slope);
    ElevationProfile out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const TrackPoint& p = track[kept[i]];
        out.push_back({d[i], s[i], slope[i], p.timestamp, p.heartRate, p.latitude, p.longitude});
    }
    return out;
}

std::vector<double> slopes(const Track& track, std::span<const std::size_t> partStarts)
{
    std::vector<std::size_t> kept;
    std::vector<std::size_t> parts;
    const std::vector<double> d = altitudeDistances(track, partBreaks(track, partStarts), kept, &parts);
    if (d.size() < 2)
        return {};
    std::vector<double> a(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
        a[i] = *track[kept[i]].altitude;
    std::vector<double> s;
    std::vector<double> slope;
    smoothPartByPart(a, d, parts, s, &slope);
    return slope;
}

ElevationProfile buildAllPoints(const Track& track, std::span<const std::size_t> partStarts)
{
    if (track.size() < 2)
        return {};
    return buildAllPointsAlong(track, trackDistances(track, partStarts));
}

ElevationProfile buildAllPointsAlong(const Track& track, std::span<const double> d)
{
    if (track.size() < 2 || d.size() != track.size())
        return {};
    ElevationProfile out;
    out.reserve(track.size());
    for (std::size_t i = 0; i < track.size(); ++i) {
        const TrackPoint& p = track[i];
        out.push_back({d[i], p.altitude.value_or(0), 0, p.timestamp, p.heartRate, p.latitude, p.longitude});
    }
    return out;
}

std::optional<double> pointDistance(const ElevationProfile& profile, std::size_t a, std::size_t b)
{
    if (a >= profile.size() || b >= profile.size())
        return std::nullopt;
    const auto& p = profile[a];
    const auto& q = profile[b];
    if (!p.latitude || !p.longitude || !q.latitude || !q.longitude)
        return std::nullopt;
    return GeoMath::haversine(*p.latitude, *p.longitude, *q.latitude, *q.longitude);
}

} // namespace corvel::ElevationProfileBuilder
