#pragma once
// The figures of a track's points read from the position estimate alone
// (PositionEstimate): its ground, the seconds of its moving steps, its best
// 5 s over its held ground (windows from each moving step on and to each
// one back, the same of a reversal), as the activity's figures would read it
// (no pause rule, no type's limit). For the benches that measure the estimate.

#include <algorithm>
#include <span>
#include <vector>

#include "CorvelCore/Track/ActivityStats.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/PositionEstimate.h"

namespace corvel::bench {

// The figures of the estimate alone, as the activity's figures would read it
// (no pause rule, no type's limit).
inline ActivityStats estimated(const Track& t, std::span<const std::size_t> partStarts)
{
    // Over the recording's own parts: the estimate judges jumps itself.
    const PositionEstimate::Ground g = PositionEstimate::ground(t, partStarts);
    ActivityStats s;
    if (t.size() < 2)
        return s;
    s.distance = g.along.back();
    // The moving steps end to end: their seconds and metres from the start,
    // and each one's first and last point.
    std::vector<double> seconds{0}, metres{0};
    std::vector<std::size_t> from{0}, to{0};
    for (std::size_t k = 1; k < t.size(); ++k) {
        if (!t[k - 1].timestamp || !t[k].timestamp)
            continue;
        const double dt = secondsBetween(*t[k - 1].timestamp, *t[k].timestamp);
        const double way = g.along[k] - g.along[k - 1];
        if (dt <= 0 || g.still[k] || g.moved[k] <= 0 || !(way > PositionEstimate::slowestMotion * dt))
            continue;
        seconds.push_back(seconds.back() + dt * g.moved[k]);
        metres.push_back(metres.back() + way);
        from.push_back(k - 1);
        to.push_back(k);
    }
    // How many refused fixes up to each point.
    std::vector<std::size_t> refused(t.size(), 0);
    for (std::size_t k = 0; k < t.size(); ++k)
        refused[k] = (k > 0 ? refused[k - 1] : 0) + (g.displaced[k] ? 1 : 0);
    s.movingDuration = seconds.back();
    s.avgSpeed = s.movingDuration > 0 ? metres.back() / s.movingDuration : 0;
    // Each window as the figures read it: none over a refused fix, and no
    // more ground than from its first fix to its last.
    const auto window = [&](std::size_t i, std::size_t j) {
        const std::size_t a = from[i + 1], b = to[j];
        if (refused[b] != (a > 0 ? refused[a - 1] : 0))
            return;
        const double along = std::min(metres[j] - metres[i], GeoMath::haversineDistance(t[a], t[b]));
        s.maxSpeed = std::max(s.maxSpeed, along / (seconds[j] - seconds[i]));
    };
    const auto tooShort = [&](std::size_t i, std::size_t j) {
        return seconds[j] - seconds[i] < 5 || metres[j] - metres[i] < g.heldMetres;
    };
    // The shortest window from each moving step on, and to each one back,
    // so that a track and its reversal read the same windows.
    for (std::size_t i = 0, j = 0; i < seconds.size(); ++i) {
        j = std::max(j, i + 1);
        while (j < seconds.size() && tooShort(i, j))
            ++j;
        if (j == seconds.size())
            break;
        window(i, j);
    }
    for (std::size_t j = seconds.size(), i = j; j-- > 1;) {
        i = std::min(i, j - 1);
        while (i > 0 && tooShort(i, j))
            --i;
        if (tooShort(i, j))
            break;
        window(i, j);
    }
    s.maxSpeed = std::max(s.maxSpeed, s.avgSpeed);
    return s;
}

} // namespace corvel::bench
