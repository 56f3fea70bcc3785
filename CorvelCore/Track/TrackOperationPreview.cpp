/*
 * Small functions without shared state that turn a track's distances, point counts or parts into
 * what a sheet shows. `join` and `joinedPartStarts` go together: given the same parts, both pass
 * over the missing ones and lay out the rest in the same order, so the starts of the one index the
 * points of the other.
 */
#include "CorvelCore/Track/TrackOperationPreview.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/TrackOperations.h"

namespace corvel::TrackOperationPreview {

std::size_t splitIndex(std::span<const double> cumulative, std::size_t count, double fraction)
{
    // Written as a negation so that a total that is not a number also takes this way.
    if (count < 3 || cumulative.empty() || !(cumulative.back() > 0))
        return count >= 2 ? count / 2 : 1;
    const double target = fraction * cumulative.back();
    // The binary search needs distances that never decrease; where several points share one
    // distance, the first is taken.
    const auto it = std::lower_bound(cumulative.begin(), cumulative.end(), target);
    std::size_t i = it == cumulative.end() ? count - 1 : static_cast<std::size_t>(it - cumulative.begin());
    // For distances 0, 100, 200, 300, 400, a fraction of 0.5 gives index 2, while 0 is raised from
    // 0 to 1 and 1 is lowered from 4 to 3.
    return std::min(std::max<std::size_t>(i, 1), count - 2);
}

std::string splitPositionText(std::span<const double> cumulative, std::size_t index, std::size_t count)
{
    // An index beyond the distances reads as kilometre 0; the text counts points from 1.
    const double metres = index < cumulative.size() ? cumulative[index] : 0;
    return fmt::format("À {:.2f} km — point {} sur {}", metres / 1000, index + 1, count);
}

int reductionPercent(std::size_t original, std::size_t simplified)
{
    if (original == 0)
        return 0;
    return static_cast<int>((1.0 - static_cast<double>(simplified) / static_cast<double>(original)) * 100);
}

std::string simplifyCountsText(std::size_t original, std::size_t simplified)
{
    return fmt::format("Points : {} → {} (réduction {} %)", original, simplified,
                       reductionPercent(original, simplified));
}

std::vector<std::size_t> chronologicalOrder(const std::vector<ActivitySummary>& activities)
{
    std::vector<std::size_t> order(activities.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return activities[a].startDate < activities[b].startDate;
    });
    return order;
}

Track join(std::span<const JoinPart> parts)
{
    Track joined;
    std::size_t total = 0;
    for (const JoinPart& p : parts)
        total += p.points ? p.points->size() : 0;
    joined.reserve(total);
    for (const JoinPart& p : parts) {
        if (!p.points)
            continue;
        if (p.reversed) {
            const Track r = TrackOperations::reverse(*p.points);
            joined.insert(joined.end(), r.begin(), r.end());
        } else {
            joined.insert(joined.end(), p.points->begin(), p.points->end());
        }
    }
    return joined;
}

std::vector<std::size_t> joinedPartStarts(std::span<const JoinPart> parts)
{
    std::vector<std::size_t> starts;
    std::size_t offset = 0;
    for (const JoinPart& p : parts) {
        // An empty part adds no point to the join, so it must open no piece; otherwise the same
        // start would appear twice.
        if (!p.points || p.points->empty())
            continue;
        const std::size_t count = p.points->size();
        if (offset > 0)
            starts.push_back(offset);
        if (p.partStarts) {
            std::vector<std::size_t> own;
            // A start at 0 is left out, since the piece's own opening already stands for it.
            // Reversed, 10 points with a start at 4 (0–3, 4–9) become 9–4 then 3–0, so the second
            // part opens at 10 − 4 = 6.
            for (const std::size_t s : *p.partStarts)
                if (s > 0 && s < count)
                    own.push_back(p.reversed ? count - s : s);
            // Taking the starts backwards turns their order round, and the result must ascend.
            std::sort(own.begin(), own.end());
            for (const std::size_t s : own)
                starts.push_back(offset + s);
        }
        offset += count;
    }
    return starts;
}

} // namespace corvel::TrackOperationPreview
