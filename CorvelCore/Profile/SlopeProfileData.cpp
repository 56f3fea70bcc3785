/*
 * Cuts an elevation profile into runs of equal slope class for the coloured fill, next to one line
 * point and one hover sample per profile point. `atDistances` relies on the order in which `build`
 * lays out the runs to move that same data onto other distances. The chart rules then turn pointer
 * positions into sample indices, and pairs of indices into metres.
 */
#include "CorvelCore/Profile/SlopeProfileData.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "CorvelCore/Profile/ProfileChartBuilder.h"

namespace corvel {

SlopeProfileData SlopeProfileData::build(const ElevationProfile& profile, const SlopeScale& scale)
{
    SlopeProfileData d;
    const std::size_t n = profile.size();
    if (n < 2)
        return d;
    auto x = [&](std::size_t k) { return profile[k].distanceFromStart / 1000.0; };
    std::int64_t id = 0;
    int r = 0;
    std::size_t i = 0;
    for (;;) {
        const SlopeCategory c = scale.category(profile[i].slope);
        std::size_t j = i + 1;
        // The class of a run is that of its first point, and the search stops at the last point,
        // which closes a run without its own slope being looked at.
        while (j < n - 1 && scale.category(profile[j].slope) == c)
            ++j;
        std::string key = ProfileChartBuilder::runKey(r);
        d.styleScale.emplace(key, colorComponents(c));
        // The end point j is included and also opens the next run, so neighbouring fills meet
        // without a gap. Four points classed A A B B give points 0 to 2 and then 2 to 3: five area
        // entries.
        for (std::size_t k = i; k <= j; ++k)
            d.area.push_back({id++, x(k), profile[k].altitude, key});
        ++r;
        if (j >= n - 1)
            break;
        i = j;
    }
    double lowPositive = std::numeric_limits<double>::infinity();
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    d.line.reserve(n);
    d.hover.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const auto& p = profile[k];
        d.line.push_back({static_cast<std::int64_t>(k), x(k), p.altitude});
        SlopeHoverSample h;
        h.x = x(k);
        h.distanceKm = p.distanceFromStart / 1000.0;
        h.altitude = p.altitude;
        h.slope = p.slope;
        h.plotY = p.altitude;
        if (p.latitude && p.longitude)
            h.coordinate = Coordinate{*p.latitude, *p.longitude};
        d.hover.push_back(std::move(h));
        if (p.altitude > 0)
            lowPositive = std::min(lowPositive, p.altitude);
        low = std::min(low, p.altitude);
        high = std::max(high, p.altitude);
    }
    d.xDomainHi = x(n - 1);
    // Altitudes at or below zero count toward the minimum only when no point is above zero: 0, 120
    // and 340 give 120, while -3 and 0 give -3.
    d.altMin = std::isfinite(lowPositive) ? lowPositive : low;
    d.altMax = high;
    return d;
}

SlopeProfileData SlopeProfileData::atDistances(SlopeProfileData data, const std::vector<double>& km)
{
    const std::size_t n = data.line.size();
    if (km.size() != n || data.hover.size() != n || n < 2)
        return data;
    for (std::size_t k = 0; k < n; ++k) {
        data.line[k].x = km[k];
        data.hover[k].x = km[k];
        data.hover[k].distanceKm = km[k];
    }
    // The filled runs walk the points in order, each run starting again at
    // the point that ended the previous one (see `build`).
    std::size_t k = 0;
    for (std::size_t a = 0; a < data.area.size(); ++a) {
        // At a change of run the index stays put, because that entry repeats the shared point:
        // keys a a a b b take the distances 0 1 2 2 3.
        if (a > 0 && data.area[a].runKey == data.area[a - 1].runKey)
            k = std::min(k + 1, n - 1);
        data.area[a].x = km[k];
    }
    data.xDomainHi = km.back();
    return data;
}

namespace SlopeProfileChartRules {

std::optional<std::size_t> nearestSample(const std::vector<SlopeHoverSample>& hover, double x)
{
    if (hover.empty())
        return std::nullopt;
    if (hover.size() == 1)
        return 0;
    const auto it = std::lower_bound(hover.begin(), hover.end(), x,
                                     [](const SlopeHoverSample& s, double v) { return s.x < v; });
    // An `x` beyond the last sample has no successor, so the last one stands in for it.
    const std::size_t i = it == hover.end() ? hover.size() - 1 : static_cast<std::size_t>(it - hover.begin());
    if (i == 0)
        return 0;
    const double after = std::abs(hover[i].x - x);
    const double before = std::abs(x - hover[i - 1].x);
    // With samples at 0, 1 and 3 and `x` at 1.5, i is 2; the distances are 0.5 before and 1.5
    // after, so sample 1 wins.
    return before <= after ? i - 1 : i;
}

std::optional<ClosedRange> selectedRangeMetres(const std::vector<SlopeHoverSample>& hover, std::size_t a,
                                               std::size_t b, double unitMetres)
{
    if (a >= hover.size() || b >= hover.size())
        return std::nullopt;
    const std::size_t lo = std::min(a, b);
    const std::size_t hi = std::max(a, b);
    if (lo >= hi)
        return std::nullopt;
    // The chart reports kilometres × 1000; nautical miles go on to metres.
    const double scale = unitMetres / 1000.0;
    // `distanceKm` holds the chart's own unit, which may be nautical miles: 2 with `unitMetres` at
    // 1852 gives 2000 × 1.852 = 3704 metres.
    return ClosedRange{hover[lo].distanceKm * 1000.0 * scale, hover[hi].distanceKm * 1000.0 * scale};
}

std::optional<std::size_t> nearestJunction(const std::vector<double>& junctions, double x)
{
    std::optional<std::size_t> best;
    // A full scan, so the junctions need no order; the strict comparison keeps the earlier index
    // on a tie.
    for (std::size_t i = 0; i < junctions.size(); ++i)
        if (!best || std::abs(junctions[i] - x) < std::abs(junctions[*best] - x))
            best = i;
    return best;
}

} // namespace SlopeProfileChartRules
} // namespace corvel
