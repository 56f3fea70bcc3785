#include "CorvelCore/Track/ElevationProfileBuilder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "CorvelCore/Track/GeoMath.h"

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

std::optional<double> seconds(const ElevationProfilePoint& p)
{
    if (!p.timestamp)
        return std::nullopt;
    return secondsSince1970(*p.timestamp);
}

// Time from point k to point k + 1, when both have one.
std::optional<double> stepSeconds(const ElevationProfile& profile, std::size_t k)
{
    const auto& a = profile[k].timestamp;
    const auto& b = profile[k + 1].timestamp;
    if (!a || !b)
        return std::nullopt;
    return secondsBetween(*a, *b);
}

// Finds how far a stay reaches: the last index j ≥ i such that every point
// i + 1 … j lies within the radius of point i. A direct scan would be
// quadratic on long stationary stretches whose stays do not qualify (no or
// backward times), so past a short probe the points are searched through a
// tree of bounding boxes of their unit vectors: a box whose farthest corner
// is surely within the radius is skipped, any other block is checked point by
// point with the same haversine test as the scan, so the answer is the
// scan's.
class StayFinder {
public:
    StayFinder(const ElevationProfile& profile, double radius) : profile_(profile), radius_(radius) {}

    std::size_t stayEnd(std::size_t i)
    {
        const std::size_t n = profile_.size();
        const std::size_t probeEnd = std::min(n, i + 1 + probeLength);
        for (std::size_t k = i + 1; k < probeEnd; ++k)
            if (!within(i, k))
                return k - 1;
        if (probeEnd == n)
            return n - 1;
        if (!built_)
            buildTree();
        return firstExit(i, probeEnd) - 1;
    }

private:
    static constexpr std::size_t probeLength = 16;
    static constexpr std::size_t blockSize = 8;

    struct UnitVector {
        double v[3] = {0, 0, 0};
        bool usable = false;
    };
    struct Box {
        double lo[3] = {0, 0, 0};
        double hi[3] = {0, 0, 0};
        bool usable = false;
    };

    bool within(std::size_t i, std::size_t k) const
    {
        const auto d = pointDistance(profile_, i, k);
        return d && *d <= radius_;
    }

    void buildTree()
    {
        built_ = true;
        const std::size_t n = profile_.size();
        vectors_.assign(n, UnitVector{});
        for (std::size_t k = 0; k < n; ++k) {
            const auto& p = profile_[k];
            if (!p.latitude || !p.longitude || !std::isfinite(*p.latitude) || !std::isfinite(*p.longitude))
                continue;
            const double lat = *p.latitude * std::numbers::pi / 180;
            const double lon = *p.longitude * std::numbers::pi / 180;
            vectors_[k] = UnitVector{{std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)}, true};
        }
        blocks_ = (n + blockSize - 1) / blockSize;
        leaves_ = 1;
        while (leaves_ < blocks_)
            leaves_ *= 2;
        boxes_.assign(2 * leaves_, Box{});
        for (std::size_t b = 0; b < blocks_; ++b) {
            Box box;
            box.usable = true;
            for (int a = 0; a < 3; ++a) {
                box.lo[a] = 2;
                box.hi[a] = -2;
            }
            for (std::size_t k = b * blockSize; k < std::min(n, (b + 1) * blockSize); ++k) {
                if (!vectors_[k].usable) {
                    box.usable = false;
                    break;
                }
                for (int a = 0; a < 3; ++a) {
                    box.lo[a] = std::min(box.lo[a], vectors_[k].v[a]);
                    box.hi[a] = std::max(box.hi[a], vectors_[k].v[a]);
                }
            }
            boxes_[leaves_ + b] = box;
        }
        for (std::size_t node = leaves_ - 1; node >= 1; --node) {
            const Box& l = boxes_[2 * node];
            const Box& r = boxes_[2 * node + 1];
            Box& box = boxes_[node];
            box.usable = l.usable && r.usable;
            if (box.usable)
                for (int a = 0; a < 3; ++a) {
                    box.lo[a] = std::min(l.lo[a], r.lo[a]);
                    box.hi[a] = std::max(l.hi[a], r.hi[a]);
                }
        }
    }

    // True only when every point of the box is within the radius of u, with a
    // margin far above the rounding of either distance formula.
    bool surelyInside(const Box& box, const UnitVector& u) const
    {
        if (!box.usable)
            return false;
        double chord2 = 0;
        for (int a = 0; a < 3; ++a) {
            const double dl = u.v[a] - box.lo[a];
            const double dh = u.v[a] - box.hi[a];
            chord2 += std::max(dl * dl, dh * dh);
        }
        const double half = std::sqrt(chord2) / 2;
        if (!(half < 1))
            return false;
        const double bound = 2 * GeoMath::earthRadius * std::asin(half);
        return bound <= radius_ * (1 - 1e-7) - 1e-6;
    }

    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    // First block ≥ from, within [lo, hi) of the node, that is not surely inside.
    std::size_t firstUnsureBlock(std::size_t node, std::size_t lo, std::size_t hi, std::size_t from,
                                 const UnitVector& u) const
    {
        if (hi <= from)
            return none;
        if (lo >= from && surelyInside(boxes_[node], u))
            return none;
        if (hi - lo == 1)
            return lo;
        const std::size_t mid = lo + (hi - lo) / 2;
        const std::size_t left = firstUnsureBlock(2 * node, lo, mid, from, u);
        if (left != none)
            return left;
        return firstUnsureBlock(2 * node + 1, mid, hi, from, u);
    }

    // Smallest k ≥ from whose point is not within the radius of point i, or n.
    std::size_t firstExit(std::size_t i, std::size_t from) const
    {
        const std::size_t n = profile_.size();
        const UnitVector& u = vectors_[i];
        std::size_t block = from / blockSize;
        for (std::size_t k = from; k < std::min(n, (block + 1) * blockSize); ++k)
            if (!within(i, k))
                return k;
        if (!u.usable) {
            for (std::size_t k = (block + 1) * blockSize; k < n; ++k)
                if (!within(i, k))
                    return k;
            return n;
        }
        ++block;
        while (block < blocks_) {
            block = firstUnsureBlock(1, 0, leaves_, block, u);
            if (block == none || block >= blocks_)
                return n;
            for (std::size_t k = block * blockSize; k < std::min(n, (block + 1) * blockSize); ++k)
                if (!within(i, k))
                    return k;
            ++block;
        }
        return n;
    }

    const ElevationProfile& profile_;
    double radius_;
    bool built_ = false;
    std::vector<UnitVector> vectors_;
    std::vector<Box> boxes_;
    std::size_t blocks_ = 0;
    std::size_t leaves_ = 1;
};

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

std::vector<double> trackDistances(const Track& track, std::span<const std::size_t> partStarts)
{
    std::vector<double> d(track.size(), 0.0);
    auto part = partStarts.begin();
    for (std::size_t i = 1; i < track.size(); ++i) {
        while (part != partStarts.end() && *part < i)
            ++part;
        const bool opensPart = part != partStarts.end() && *part == i;
        d[i] = d[i - 1] + (opensPart ? 0.0 : GeoMath::haversineDistance(track[i - 1], track[i]));
    }
    return d;
}

namespace {

// Distances between the points that have an altitude: the straight step
// between two of them, unless a part opens between them; then the ground
// covered along the track, which the step into the part adds nothing to.
std::vector<double> altitudeDistances(const Track& track, std::span<const std::size_t> partStarts,
                                      std::vector<std::size_t>& kept)
{
    kept.clear();
    kept.reserve(track.size());
    for (std::size_t i = 0; i < track.size(); ++i)
        if (track[i].altitude)
            kept.push_back(i);
    std::vector<double> d(kept.size(), 0.0);
    auto part = partStarts.begin();
    for (std::size_t k = 1; k < kept.size(); ++k) {
        const std::size_t from = kept[k - 1];
        const std::size_t to = kept[k];
        while (part != partStarts.end() && *part <= from)
            ++part;
        double step = 0;
        if (part == partStarts.end() || *part > to) {
            step = GeoMath::haversineDistance(track[from], track[to]);
        } else {
            auto inner = part;
            for (std::size_t i = from + 1; i <= to; ++i) {
                while (inner != partStarts.end() && *inner < i)
                    ++inner;
                if (inner == partStarts.end() || *inner != i)
                    step += GeoMath::haversineDistance(track[i - 1], track[i]);
            }
        }
        d[k] = d[k - 1] + step;
    }
    return d;
}

} // namespace

std::vector<std::size_t> profilePartStarts(const Track& track, std::span<const std::size_t> partStarts,
                                           bool everyPoint)
{
    std::vector<std::size_t> out;
    if (partStarts.empty())
        return out;
    // The profile index of the first track point at or after each part's first.
    std::size_t index = 0;
    std::size_t i = 0;
    for (const std::size_t start : partStarts) {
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

ElevationProfile build(const Track& track, std::span<const std::size_t> partStarts)
{
    std::vector<std::size_t> kept;
    const std::vector<double> d = altitudeDistances(track, partStarts, kept);
    const std::size_t n = kept.size();
    if (n < 2)
        return {};
    std::vector<double> a(n);
    for (std::size_t i = 0; i < n; ++i)
        a[i] = *track[kept[i]].altitude;
    const std::vector<double> s = smoothAltitudes(a, d, smoothingWindow);
    const std::vector<double> slope = slopesAlong(d, s, slopeReach);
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
    const std::vector<double> d = altitudeDistances(track, partStarts, kept);
    if (d.size() < 2)
        return {};
    std::vector<double> a(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
        a[i] = *track[kept[i]].altitude;
    return slopesAlong(d, smoothAltitudes(a, d, smoothingWindow), slopeReach);
}

ElevationProfile buildAllPoints(const Track& track, std::span<const std::size_t> partStarts)
{
    if (track.size() < 2)
        return {};
    const std::vector<double> d = trackDistances(track, partStarts);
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

std::vector<double> chartSeconds(const ElevationProfile& profile)
{
    std::vector<double> seconds(profile.size(), 0.0);
    std::optional<double> previous; // the latest time met
    double elapsed = 0;
    for (std::size_t i = 0; i < profile.size(); ++i) {
        if (const auto& t = profile[i].timestamp) {
            const double now = secondsSince1970(*t);
            if (!previous || now > *previous) {
                if (previous && std::floor(now / 86400.0) == std::floor(*previous / 86400.0))
                    elapsed += now - *previous;
                previous = now;
            }
        }
        seconds[i] = elapsed;
    }
    if (!(elapsed > 0))
        return {};
    return seconds;
}

std::vector<bool> pauseMask(const ElevationProfile& profile, double minPauseDuration, double radius)
{
    const std::size_t n = profile.size();
    if (n < 2)
        return {};
    std::vector<bool> mask(n - 1, false);
    StayFinder stays(profile, radius);
    std::size_t i = 0;
    while (i < n - 1) {
        // Gap rule: one long, slow step.
        if (const auto dt = stepSeconds(profile, i); dt && *dt >= minPauseDuration) {
            if (const auto dist = pointDistance(profile, i, i + 1); dist && *dist / *dt <= 0.5) {
                mask[i] = true;
                ++i;
                continue;
            }
        }
        // Stay rule: the points that follow stay within the radius of point i
        // long enough. Without a time at i it cannot qualify, so the reach is
        // not even looked for.
        if (const auto ti = seconds(profile[i])) {
            const std::size_t j = stays.stayEnd(i);
            if (j > i) {
                if (const auto tj = seconds(profile[j]); tj && *tj - *ti >= minPauseDuration) {
                    std::fill(mask.begin() + static_cast<std::ptrdiff_t>(i),
                              mask.begin() + static_cast<std::ptrdiff_t>(j), true);
                    i = j + 1;
                    continue;
                }
            }
        }
        ++i;
    }
    return mask;
}

std::vector<PauseInterval> pauseIntervals(const ElevationProfile& profile, double minPauseDuration,
                                          double radius)
{
    return pauseIntervals(profile, pauseMask(profile, minPauseDuration, radius));
}

std::vector<PauseInterval> pauseIntervals(const ElevationProfile& profile, const std::vector<bool>& mask)
{
    std::vector<PauseInterval> out;
    if (mask.size() + 1 != profile.size())
        return out;
    std::size_t p = 0;
    while (p < mask.size()) {
        if (!mask[p]) {
            ++p;
            continue;
        }
        std::size_t q = p;
        while (q < mask.size() && mask[q])
            ++q;
        const auto& tp = profile[p].timestamp;
        const auto& tq = profile[q].timestamp;
        if (tp && tq && *tq >= *tp)
            out.push_back({*tp, *tq});
        p = q;
    }
    return out;
}

PhaseDurations phaseDurations(const ElevationProfile& profile, double minPauseDuration, double radius,
                              double flatThreshold)
{
    return phaseDurations(profile, pauseMask(profile, minPauseDuration, radius), flatThreshold);
}

PhaseDurations phaseDurations(const ElevationProfile& profile, const std::vector<bool>& mask, double flatThreshold)
{
    return phaseDurations(profile, mask, flatThreshold, {});
}

PhaseDurations phaseDurations(const ElevationProfile& profile, const std::vector<bool>& mask, double flatThreshold,
                              std::span<const std::size_t> profileParts)
{
    PhaseDurations out;
    if (profile.size() < 2 || mask.size() + 1 != profile.size())
        return out;
    auto part = profileParts.begin();
    for (std::size_t k = 0; k + 1 < profile.size(); ++k) {
        while (part != profileParts.end() && *part < k + 1)
            ++part;
        if (part != profileParts.end() && *part == k + 1)
            continue;
        const auto dt = stepSeconds(profile, k);
        if (!dt || !(*dt > 0))
            continue;
        const double slope = profile[k].slope;
        if (mask[k])
            out.pause += *dt;
        else if (slope > flatThreshold)
            out.ascent += *dt;
        else if (slope < -flatThreshold)
            out.descent += *dt;
        else
            out.flat += *dt;
    }
    return out;
}

SlopeCategoryTimes timeBySlopeCategory(const ElevationProfile& profile, const SlopeScale& scale,
                                       double minPauseDuration, double radius)
{
    return timeBySlopeCategory(profile, scale, pauseMask(profile, minPauseDuration, radius));
}

SlopeCategoryTimes timeBySlopeCategory(const ElevationProfile& profile, const SlopeScale& scale,
                                       const std::vector<bool>& mask)
{
    SlopeCategoryTimes out;
    if (profile.size() < 2 || mask.size() + 1 != profile.size())
        return out;
    for (std::size_t k = 0; k + 1 < profile.size(); ++k) {
        const auto dt = stepSeconds(profile, k);
        if (!dt || !(*dt > 0))
            continue;
        if (mask[k])
            out.pausedSeconds += *dt;
        else
            out.seconds[scale.category(profile[k].slope)] += *dt;
    }
    return out;
}

std::map<SlopeCategory, double> timeBySlopeCategoryIgnoringPauses(const ElevationProfile& profile,
                                                                   const SlopeScale& scale)
{
    std::map<SlopeCategory, double> out;
    for (std::size_t k = 0; k + 1 < profile.size(); ++k) {
        const auto dt = stepSeconds(profile, k);
        if (dt && *dt > 0 && *dt <= 300)
            out[scale.category(profile[k].slope)] += *dt;
    }
    return out;
}

MovingAndStoppedTime movingAndStoppedTime(const ElevationProfile& profile)
{
    MovingAndStoppedTime out;
    for (std::size_t k = 0; k + 1 < profile.size(); ++k) {
        const auto dt = stepSeconds(profile, k);
        if (!dt || !(*dt > 0 && *dt <= 300))
            continue;
        const double speed = (profile[k + 1].distanceFromStart - profile[k].distanceFromStart) / *dt;
        if (speed > 0.5)
            out.moving += *dt;
        else
            out.stopped += *dt;
    }
    return out;
}

std::vector<std::size_t> simplifyIndices(const ElevationProfile& profile, double tolerance)
{
    const std::size_t n = profile.size();
    std::vector<std::size_t> out;
    if (n < 3) {
        for (std::size_t k = 0; k < n; ++k)
            out.push_back(k);
        return out;
    }
    std::vector<bool> keep(n, false);
    keep[0] = keep[n - 1] = true;
    // An explicit stack: a long profile can split one point at a time.
    std::vector<std::pair<std::size_t, std::size_t>> ranges{{0, n - 1}};
    while (!ranges.empty()) {
        const auto [f, l] = ranges.back();
        ranges.pop_back();
        if (l <= f + 1)
            continue;
        const double xf = profile[f].distanceFromStart, yf = profile[f].altitude;
        const double xl = profile[l].distanceFromStart, yl = profile[l].altitude;
        const double c = std::sqrt((xl - xf) * (xl - xf) + (yl - yf) * (yl - yf));
        double best = -1;
        std::size_t bestIndex = f;
        for (std::size_t k = f + 1; k < l; ++k) {
            const double x = profile[k].distanceFromStart, y = profile[k].altitude;
            const double offset = c == 0
                ? std::sqrt((x - xf) * (x - xf) + (y - yf) * (y - yf))
                : std::fabs(x * (yl - yf) - y * (xl - xf) + yf * xl - yl * xf) / c;
            if (offset > best) {
                best = offset;
                bestIndex = k;
            }
        }
        if (bestIndex != f && best > tolerance) {
            keep[bestIndex] = true;
            ranges.push_back({bestIndex, l});
            ranges.push_back({f, bestIndex});
        }
    }
    for (std::size_t k = 0; k < n; ++k)
        if (keep[k])
            out.push_back(k);
    return out;
}

ElevationProfile simplify(const ElevationProfile& profile, std::size_t maxPoints, double tolerance)
{
    if (profile.size() <= maxPoints)
        return profile;
    ElevationProfile out;
    for (std::size_t k : simplifyIndices(profile, tolerance))
        out.push_back(profile[k]);
    return out;
}

} // namespace corvel::ElevationProfileBuilder
