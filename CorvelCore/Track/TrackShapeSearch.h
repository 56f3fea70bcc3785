#pragma once
// The Douglas–Peucker search the track operations' simplifications share
// (TrackOperations+Shape.cpp, TrackOperations+Simplify.cpp): a track's plan on
// GeoMath's local flat projection and its profile, and the point of a range
// farthest from the range's chord in either. Internal to CorvelTrack.

#include <cstddef>
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "CorvelCore/Track/TrackPoint.h"

namespace corvel::TrackShape {

struct Projected {
    double x;
    double y;
};

/// The interior point of a range with the largest offset from its chord, the
/// first of equal offsets, found without a scan of every range (see the source).
class FarthestPointSearch {
public:
    explicit FarthestPointSearch(const std::vector<Projected>& points);

    /// The index in (s, e) with the largest offset strictly above `floor`, or s.
    std::size_t find(std::size_t s, std::size_t e, double floor);
    /// The offset of the point the last `find` returned (its floor when it found none).
    double offsetFound() const noexcept { return found_; }

private:
    static constexpr std::size_t kBlock = 32;

    struct Box {
        double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        void add(const Box& b) noexcept;
    };

    void build(std::size_t node, std::size_t lo, std::size_t hi);
    double offsetFromLine(const Projected& u) const noexcept;
    double bound(const Box& b) const noexcept;
    void visit(std::size_t node, std::size_t lo, std::size_t hi);

    const std::vector<Projected>& p_;
    std::size_t blocks_ = 0;
    std::vector<Box> boxes_;
    double maxAbsX_ = 0, maxAbsY_ = 0;
    Projected s_{}, e_{};
    double dx_ = 0, dy_ = 0, len_ = 0;
    double margin_ = 0;
    double largest_ = 0;
    double found_ = 0;
    std::size_t best_ = 0, first_ = 0, last_ = 0;
};

/// A track's shape is its plan and its profile: the point farthest from the
/// range's chord in either (the larger offset, the plan's among equals) splits it.
struct ShapeSearch {
    FarthestPointSearch plan;
    std::optional<FarthestPointSearch> profile;

    std::size_t find(std::size_t s, std::size_t e, double floor);
    double offsetFound() const noexcept
    {
        return profile ? std::max(plan.offsetFound(), profile->offsetFound()) : plan.offsetFound();
    }
};

/// The plan on GeoMath's local flat projection about the first point.
std::vector<Projected> planOf(const Track& track);
/// The profile: the altitude over the metres along the path as drawn
/// (GeoMath::pathDistances), in about the same metres as the plan; a point without an altitude is left out of it (not a
/// number). None for a track without two altitudes.
std::optional<std::vector<Projected>> profileOf(const Track& track);
/// The search of that plan and profile (which it reads, and must outlive it).
ShapeSearch shapeSearch(const std::vector<Projected>& plan, const std::optional<std::vector<Projected>>& profile);

/// The ranges of a track's parts (first and last point of each) and, in
/// `opens`, the points that open one.
std::vector<std::pair<std::size_t, std::size_t>> partRanges(std::size_t n, std::span<const std::size_t> partStarts,
                                                            std::vector<char>& opens);
/// 0 … n − 1: what a simplification that drops nothing keeps.
std::vector<std::size_t> everyIndex(std::size_t n);

} // namespace corvel::TrackShape
