#pragma once
// A profile coloured by slope class, as the route planner draws it, and the
// chart's pointer rules: the sample nearest an `x` (binary search) and the
// distances a range drag reports. Pure.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Profile/ProfileChartTypes.h"
#include "CorvelCore/Track/ElevationProfilePoint.h"
#include "CorvelCore/Track/SlopeScale.h"

namespace corvel {

struct SlopeProfileData {
    std::vector<SlopeAreaPoint> area;
    std::vector<SlopeLinePoint> line;
    std::map<std::string, ColorComponents> styleScale;
    std::vector<SlopeHoverSample> hover;
    double xDomainHi = 0;
    double altMin = 0;
    double altMax = 0;

    /// Runs of equal slope class; kilometres on `x`, metres on `y`.
    static SlopeProfileData build(const ElevationProfile& profile, const SlopeScale& scale);
    /// The same profile placed at other distances: `km` holds one ascending
    /// value per profile point (the line's points), which become the `x` and
    /// `distanceKm` of the line, the hover samples and the filled runs. A list
    /// of another length leaves the data as it is.
    static SlopeProfileData atDistances(SlopeProfileData data, const std::vector<double>& km);
};

namespace SlopeProfileChartRules {

/// The sample nearest `x`: the first at or beyond it or its predecessor,
/// the predecessor on a tie. Samples ascend in `x`.
std::optional<std::size_t> nearestSample(const std::vector<SlopeHoverSample>& hover, double x);
/// What a range drag from sample `a` to sample `b` reports, in metres, the
/// smaller first; none when the two are the same sample or out of range.
/// `unitMetres` is 1,000 for kilometres, 1,852 for nautical miles.
std::optional<ClosedRange> selectedRangeMetres(const std::vector<SlopeHoverSample>& hover, std::size_t a,
                                               std::size_t b, double unitMetres = 1000.0);
/// The junction nearest `x` by absolute difference, the lowest index among equals.
std::optional<std::size_t> nearestJunction(const std::vector<double>& junctions, double x);

} // namespace SlopeProfileChartRules
} // namespace corvel
