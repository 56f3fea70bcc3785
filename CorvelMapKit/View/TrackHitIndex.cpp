/*
 * Answers which track segment lies nearest to a point, within a tolerance. The constructor cuts
 * the tracks into chunks of consecutive segments, sorts the chunks so that neighbours in the array
 * are close on the map, and stacks levels of boxes over them until one root remains. A query walks
 * down from that root, skips boxes beyond the current limit and measures the segments of the
 * chunks left. Parents and children are linked by array position alone, so chunks_ must keep its
 * order once levels_ is built.
 */
#include "CorvelMapKit/View/TrackHitIndex.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace corvel {

void TrackHitIndex::Box::add(MapPoint p) noexcept
{
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
}

void TrackHitIndex::Box::add(const Box& b) noexcept
{
    minX = std::min(minX, b.minX);
    minY = std::min(minY, b.minY);
    maxX = std::max(maxX, b.maxX);
    maxY = std::max(maxY, b.maxY);
}

double TrackHitIndex::Box::distanceTo(MapPoint p) const noexcept
{
    // Zero on an axis where p lies within the box: for x from 2 to 5, p.x = 7 gives max(-5, 0, 2)
    // = 2 and p.x = 3 gives 0.
    const double dx = std::max({minX - p.x, 0.0, p.x - maxX});
    const double dy = std::max({minY - p.y, 0.0, p.y - maxY});
    return std::hypot(dx, dy);
}

TrackHitIndex::TrackHitIndex(std::vector<std::vector<MapPoint>> tracks) : tracks_(std::move(tracks))
{
    constexpr std::size_t perChunk = 16;
    for (std::size_t t = 0; t < tracks_.size(); ++t) {
        const auto& pts = tracks_[t];
        if (pts.empty())
            continue;
        // A lone point has no segment, so the loop below would make no chunk for it; count 0 marks
        // it for nearest().
        if (pts.size() == 1) {
            Chunk c{{}, static_cast<std::uint32_t>(t), 0, 0};
            c.box.add(pts[0]);
            chunks_.push_back(c);
            continue;
        }
        for (std::size_t first = 0; first + 1 < pts.size(); first += perChunk) {
            // 40 points have 39 segments, giving chunks at 0, 16 and 32 with counts 16, 16 and 7.
            const std::size_t count = std::min(perChunk, pts.size() - 1 - first);
            Chunk c{{}, static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(count)};
            for (std::size_t i = first; i <= first + count; ++i)
                c.box.add(pts[i]);
            chunks_.push_back(c);
        }
    }
    if (chunks_.empty())
        return;

    // Sort-tile-recursive packing: vertical slices by x, then by y inside each slice.
    auto cx = [](const Chunk& c) { return c.box.minX + c.box.maxX; };
    auto cy = [](const Chunk& c) { return c.box.minY + c.box.maxY; };
    std::sort(chunks_.begin(), chunks_.end(), [&](const Chunk& a, const Chunk& b) { return cx(a) < cx(b); });
    // 100 chunks need 7 leaf boxes, hence 3 slices of up to 48 chunks: 48, 48 and 4.
    const std::size_t leaves = (chunks_.size() + kFanout - 1) / kFanout;
    const auto slices = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(leaves))));
    const std::size_t perSlice = slices * kFanout;
    for (std::size_t s = 0; s < chunks_.size(); s += perSlice) {
        const auto end = chunks_.begin() + static_cast<std::ptrdiff_t>(std::min(chunks_.size(), s + perSlice));
        std::sort(chunks_.begin() + static_cast<std::ptrdiff_t>(s), end,
                  [&](const Chunk& a, const Chunk& b) { return cy(a) < cy(b); });
    }

    std::vector<Box> level;
    for (std::size_t i = 0; i < chunks_.size(); i += kFanout) {
        Box b;
        for (std::size_t j = i; j < std::min(chunks_.size(), i + kFanout); ++j)
            b.add(chunks_[j].box);
        level.push_back(b);
    }
    levels_.push_back(level);
    while (levels_.back().size() > 1) {
        const auto& below = levels_.back();
        std::vector<Box> up;
        for (std::size_t i = 0; i < below.size(); i += kFanout) {
            Box b;
            for (std::size_t j = i; j < std::min(below.size(), i + kFanout); ++j)
                b.add(below[j]);
            up.push_back(b);
        }
        // Appended only once `below` has been read, since growing levels_ can invalidate that
        // reference.
        levels_.push_back(std::move(up));
    }
}

std::optional<TrackHitIndex::Hit> TrackHitIndex::nearest(MapPoint p, double tolerance) const
{
    // The negated comparison also turns away a NaN tolerance. Without chunks there are no levels,
    // and levels_.size() - 1 below would wrap around.
    if (chunks_.empty() || !(tolerance >= 0) || !std::isfinite(p.x) || !std::isfinite(p.y))
        return std::nullopt;
    std::optional<Hit> best;
    auto better = [&](const Hit& h) {
        if (h.distance > tolerance)
            return false;
        if (!best)
            return true;
        return std::tie(h.distance, h.track, h.segment) < std::tie(best->distance, best->track, best->segment);
    };
    auto limit = [&] { return best ? best->distance : tolerance; };

    auto visitChunk = [&](const Chunk& c) {
        const auto& pts = tracks_[c.track];
        if (c.count == 0) {
            Hit h{c.track, 0, 0, std::hypot(p.x - pts[0].x, p.y - pts[0].y), pts[0]};
            if (better(h))
                best = h;
            return;
        }
        for (std::uint32_t s = c.first; s < c.first + c.count; ++s) {
            const MapPoint a = pts[s];
            const MapPoint b = pts[s + 1];
            const double dx = b.x - a.x;
            const double dy = b.y - a.y;
            const double len2 = dx * dx + dy * dy;
            // Two equal points give len2 = 0; t stays 0 instead of dividing by zero.
            double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
            // Keeps the foot on the segment: from (0, 0) to (10, 0), p = (12, 3) gives t = 1.2,
            // clamped to 1, so q is (10, 0).
            t = std::clamp(t, 0.0, 1.0);
            const MapPoint q{a.x + t * dx, a.y + t * dy};
            Hit h{c.track, s, t, std::hypot(p.x - q.x, p.y - q.y), q};
            if (better(h))
                best = h;
        }
    };

    // Depth-first from the root; a node farther than the best found so far is skipped.
    struct Item {
        std::size_t level;
        std::size_t index;
    };
    std::vector<Item> stack{{levels_.size() - 1, 0}};
    while (!stack.empty()) {
        const Item it = stack.back();
        stack.pop_back();
        // Tested when popped, as the limit may have shrunk since the push. A box at exactly the
        // limit is still opened, because it may hold an equally distant hit of an earlier track.
        if (levels_[it.level][it.index].distanceTo(p) > limit())
            continue;
        // Node 2 covers entries 32 to 47 of the level below, or of chunks_ at level 0.
        const std::size_t from = it.index * kFanout;
        if (it.level == 0) {
            for (std::size_t j = from; j < std::min(chunks_.size(), from + kFanout); ++j)
                if (chunks_[j].box.distanceTo(p) <= limit())
                    visitChunk(chunks_[j]);
        } else {
            const auto& below = levels_[it.level - 1];
            for (std::size_t j = from; j < std::min(below.size(), from + kFanout); ++j)
                stack.push_back({it.level - 1, j});
        }
    }
    return best;
}

} // namespace corvel
