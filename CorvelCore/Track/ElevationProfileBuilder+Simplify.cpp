/*
 * Thins an elevation profile by the Ramer-Douglas-Peucker method, in the plane of distance and
 * altitude. One function chooses the indices to keep, the other copies those points when the
 * profile is long enough to need it.
 */
#include "CorvelCore/Track/ElevationProfileBuilder.h"

#include <cmath>
#include <utility>

namespace corvel::ElevationProfileBuilder {

// The indices come back ascending, with the first and last point among them.
std::vector<std::size_t> simplifyIndices(const ElevationProfile& profile, double tolerance)
{
    const std::size_t n = profile.size();
    std::vector<std::size_t> out;
    // Nothing lies between the ends here, and for an empty profile n - 1 would wrap.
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
        // Below any real offset, so the first inner point is a candidate even at 0; the strict
        // comparison then keeps the earliest of equals.
        double best = -1;
        std::size_t bestIndex = f;
        for (std::size_t k = f + 1; k < l; ++k) {
            const double x = profile[k].distanceFromStart, y = profile[k].altitude;
            // Ends that coincide define no line, so the distance to that point is used instead of
            // dividing by 0. Otherwise it is the distance to the line: from (0, 0) to (100, 0),
            // the point (50, 10) gives 1000 / 100 = 10.
            const double offset = c == 0
                ? std::sqrt((x - xf) * (x - xf) + (y - yf) * (y - yf))
                : std::fabs(x * (yl - yf) - y * (xl - xf) + yf * xl - yl * xf) / c;
            if (offset > best) {
                best = offset;
                bestIndex = k;
            }
        }
        // A point exactly at the tolerance is dropped, and with it all others in the range.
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
    // maxPoints only decides whether to thin; the tolerance alone sets how many points remain,
    // which may still be more.
    if (profile.size() <= maxPoints)
        return profile;
    ElevationProfile out;
    for (std::size_t k : simplifyIndices(profile, tolerance))
        out.push_back(profile[k]);
    return out;
}

} // namespace corvel::ElevationProfileBuilder
