#include "CorvelCore/Track/ElevationProfileBuilder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "CorvelCore/Track/ElevationProfileSteps.h"
#include "CorvelCore/Track/GeoMath.h"

namespace corvel::ElevationProfileBuilder {

using ElevationProfileSteps::stepSeconds;

namespace {

std::optional<double> seconds(const ElevationProfilePoint& p)
{
    if (!p.timestamp)
        return std::nullopt;
    return secondsSince1970(*p.timestamp);
}

// Finds how far a stay reaches: the last index j ≥ i such that every point
// i + 1 … j lies within the radius of point i. A direct scan would be
// quadratic on long stationary stretches whose stays do not qualify (no or
// backward times), so past a short probe the points are searched through a
// tree of bounding boxes of their unit vectors: a box whose farthest corner
// is surely within the radius is skipped, any other block is checked point by
// point. A point is tested by the chord between the two unit vectors, taken
// once for every point, rather than by the haversine's five calls of the
// mathematics library; only a chord within a billionth of the radius, where
// the rounding of either formula could tell, is decided by the haversine
// itself, so the answer is the scan's.
class StayFinder {
public:
    StayFinder(const ElevationProfile& profile, double radius) : profile_(profile), radius_(radius)
    {
        // The chord of the radius, and a band about it far wider than the
        // rounding of a unit vector's components (about 1e-16 each).
        if (radius > 0 && radius < GeoMath::earthRadius) {
            const double chord = 2 * std::sin(radius / (2 * GeoMath::earthRadius));
            const double band = chord * 1e-9 + 1e-15;
            surelyWithin_ = chord > band ? (chord - band) * (chord - band) : -1;
            surelyBeyond_ = (chord + band) * (chord + band);
        }
        vectors_.assign(profile_.size(), UnitVector{});
        for (std::size_t k = 0; k < profile_.size(); ++k) {
            const auto& p = profile_[k];
            if (!p.latitude || !p.longitude || !std::isfinite(*p.latitude) || !std::isfinite(*p.longitude))
                continue;
            const double lat = *p.latitude * std::numbers::pi / 180;
            const double lon = *p.longitude * std::numbers::pi / 180;
            vectors_[k] = UnitVector{{std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)}, true};
        }
    }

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
        const UnitVector& a = vectors_[i];
        const UnitVector& b = vectors_[k];
        if (!a.usable || !b.usable)
            return false;
        double chord2 = 0;
        for (int axis = 0; axis < 3; ++axis)
            chord2 += (a.v[axis] - b.v[axis]) * (a.v[axis] - b.v[axis]);
        if (chord2 < surelyWithin_)
            return true;
        if (chord2 > surelyBeyond_)
            return false;
        const auto d = pointDistance(profile_, i, k);
        return d && *d <= radius_;
    }

    void buildTree()
    {
        built_ = true;
        const std::size_t n = profile_.size();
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
    double surelyWithin_ = -1; ///< squared chords below: within the radius
    double surelyBeyond_ = 5;  ///< squared chords above: beyond it (none is above 4)
    bool built_ = false;
    std::vector<UnitVector> vectors_;
    std::vector<Box> boxes_;
    std::size_t blocks_ = 0;
    std::size_t leaves_ = 1;
};

// Slower than this is no motion (the figures' own bound), and a step is
// judged over the positions within this many seconds each side of it.
constexpr double slowestMotion = 0.5;   // m/s
constexpr double motionReach = 2.0;     // seconds

// Whether the step k → k + 1 is motion: the way from the first position
// within 2 s before it to the last within 2 s after it faster than walking's
// slowest (a walker's step alone may scatter as much as it goes). A
// receiver's scatter at a stop is no such way; the way up to a stop and away
// from it is. Only where fixes come every few seconds: a sparser recording's
// step within the radius is the rule's stay, however it goes (a walker
// pacing to and fro).
bool moves(const ElevationProfile& profile, std::size_t k)
{
    const auto tk = seconds(profile[k]);
    const auto tn = seconds(profile[k + 1]);
    if (!tk || !tn || !(*tn > *tk) || *tn - *tk > motionReach)
        return false;
    std::size_t a = k;
    while (a > 0 && seconds(profile[a - 1]) && *tk - *seconds(profile[a - 1]) <= motionReach && k - a < 16)
        --a;
    std::size_t b = k + 1;
    while (b + 1 < profile.size() && seconds(profile[b + 1]) && *seconds(profile[b + 1]) - *tn <= motionReach
           && b - k < 17)
        ++b;
    const auto way = pointDistance(profile, a, b);
    const double span = *seconds(profile[b]) - *seconds(profile[a]);
    return way && span > 0 && *way / span > slowestMotion;
}

// The pauses found reading the points in their order: a stay holds the
// points after its first within the radius of it. It runs from where the
// motion stops to where it resumes: the steps at either end that move are
// the way to it and away, and what is left must last the threshold.
std::vector<bool> forwardPauses(const ElevationProfile& profile, double minPauseDuration, double radius)
{
    const std::size_t n = profile.size();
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
            std::size_t j = stays.stayEnd(i);
            if (j > i) {
                if (const auto tj = seconds(profile[j]); tj && *tj - *ti >= minPauseDuration) {
                    std::size_t first = i;
                    while (first < j && moves(profile, first))
                        ++first;
                    while (j > first && moves(profile, j - 1))
                        --j;
                    const auto tFirst = seconds(profile[first]);
                    const auto tLast = seconds(profile[j]);
                    if (tFirst && tLast && *tLast - *tFirst >= minPauseDuration) {
                        std::fill(mask.begin() + static_cast<std::ptrdiff_t>(first),
                                  mask.begin() + static_cast<std::ptrdiff_t>(j), true);
                        i = j + 1;
                        continue;
                    }
                }
            }
        }
        ++i;
    }
    return mask;
}

} // namespace

std::vector<bool> pauseMask(const ElevationProfile& profile, double minPauseDuration, double radius)
{
    const std::size_t n = profile.size();
    if (n < 2)
        return {};
    // A stay is held from its first point or up to its last alike: the pauses
    // found reading the points in their order and in the reverse one (times
    // mirrored) together, so that a track and its reversal pause the same.
    std::vector<bool> mask = forwardPauses(profile, minPauseDuration, radius);
    ElevationProfile reversed(profile.rbegin(), profile.rend());
    for (ElevationProfilePoint& p : reversed)
        if (p.timestamp)
            p.timestamp = dateFromSeconds(-secondsSince1970(*p.timestamp));
    const std::vector<bool> backwards = forwardPauses(reversed, minPauseDuration, radius);
    for (std::size_t k = 0; k + 1 < n; ++k)
        if (backwards[n - 2 - k])
            mask[k] = true;
    return mask;
}

std::vector<bool> pauseMask(const ElevationProfile& profile, double minPauseDuration, double radius,
                            std::span<const std::size_t> profileParts)
{
    if (profileParts.empty())
        return pauseMask(profile, minPauseDuration, radius);
    const std::size_t n = profile.size();
    if (n < 2)
        return {};
    std::vector<bool> mask(n - 1, false);
    std::size_t begin = 0;
    for (std::size_t k = 0; k <= profileParts.size(); ++k) {
        const std::size_t end = k < profileParts.size() ? std::min(profileParts[k], n) : n;
        if (end > begin + 1) {
            const ElevationProfile part(profile.begin() + static_cast<std::ptrdiff_t>(begin),
                                        profile.begin() + static_cast<std::ptrdiff_t>(end));
            const std::vector<bool> partMask = pauseMask(part, minPauseDuration, radius);
            std::copy(partMask.begin(), partMask.end(), mask.begin() + static_cast<std::ptrdiff_t>(begin));
        }
        begin = std::max(begin, end);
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

} // namespace corvel::ElevationProfileBuilder
