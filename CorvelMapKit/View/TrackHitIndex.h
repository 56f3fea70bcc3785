#pragma once
// Which drawn track lies under the pointer: a packed R-tree over runs of 16
// consecutive segments of each track, in map points, so that a click or a hover
// reads a few dozen segments instead of every point. Built once per set of
// tracks; queries are const and may run from any thread once built.

#include <cstdint>
#include <optional>
#include <vector>

#include "CorvelMapKit/View/MapGeometry.h"

namespace corvel {

class TrackHitIndex {
public:
    struct Hit {
        std::size_t track = 0;   ///< position of the track in the list given to build
        std::size_t segment = 0; ///< segment from point `segment` to the next (0 for a one-point track)
        double fraction = 0;     ///< where along that segment, 0 to 1
        double distance = 0;     ///< in map points
        MapPoint nearest;        ///< the nearest point of the track
    };

    TrackHitIndex() = default;
    /// Each track as its map points in order; empty tracks are left out.
    explicit TrackHitIndex(std::vector<std::vector<MapPoint>> tracks);

    /// The nearest track whose distance to p is at most `tolerance` map points;
    /// of equal distances, the earliest track (then the earliest segment).
    std::optional<Hit> nearest(MapPoint p, double tolerance) const;

    bool empty() const noexcept { return chunks_.empty(); }
    const std::vector<MapPoint>& points(std::size_t track) const { return tracks_[track]; }

private:
    struct Box {
        double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        void add(MapPoint p) noexcept;
        void add(const Box& b) noexcept;
        double distanceTo(MapPoint p) const noexcept;
    };
    struct Chunk {
        Box box;
        std::uint32_t track = 0;
        std::uint32_t first = 0; ///< first point; the chunk holds the segments first … first + count − 1
        std::uint32_t count = 0; ///< segments (0 for a lone point)
    };
    static constexpr std::size_t kFanout = 16;

    std::vector<std::vector<MapPoint>> tracks_;
    std::vector<Chunk> chunks_;
    std::vector<std::vector<Box>> levels_; ///< levels_[0] groups chunks, the last level is the root
};

} // namespace corvel
