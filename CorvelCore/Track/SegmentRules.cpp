/*
 * Checks typed cut values and maps between distances along a track and point indices. The
 * functions share no state: the caller passes the cumulative distances, which must hold one entry
 * for each track point, in ascending order, for the indices to fit the track. `segmentForRange`
 * goes from distances to indices through `nearestPointIndex`, and `distanceRange` goes back.
 */
#include "CorvelCore/Track/SegmentRules.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/TrackSegmentBuilder.h"

namespace corvel::SegmentRules {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// [sign] digits [. digits] | [sign] . digits, then [e [sign] digits]; the whole text.
bool isDecimal(std::string_view s)
{
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    // Counts digits on both sides of the point together, so "5." and ".5" pass and "." alone does
    // not.
    std::size_t digits = 0;
    while (i < s.size() && isDigit(s[i])) {
        ++i;
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        std::size_t exponent = 0;
        while (i < s.size() && isDigit(s[i])) {
            ++i;
            ++exponent;
        }
        if (exponent == 0)
            return false;
    }
    return i == s.size();
}

} // namespace

std::optional<double> parseCutValue(std::string_view text)
{
    std::string s(text);
    // A comma is never a thousands separator: "1,234" reads as 1.234, and "1,234.5" ends up with
    // two points and is refused.
    std::replace(s.begin(), s.end(), ',', '.');
    if (!isDecimal(s))
        return std::nullopt;
    const std::optional<double> value = Numbers::parseDouble(s);
    // The pattern accepts any exponent, so a text such as "1e999" gets this far and must be
    // stopped here if it parses to infinity.
    if (!value || !std::isfinite(*value) || *value <= 0)
        return std::nullopt;
    return value;
}

std::optional<std::size_t> nearestPointIndex(std::span<const double> cumulative, double metres)
{
    if (cumulative.empty())
        return std::nullopt;
    if (cumulative.size() == 1)
        return 0;
    // Narrows to the first point at or beyond `metres`, or to the last point when none is. With
    // distances 0, 100 and 200, both 140 and 150 stop at index 2; the comparison below then moves
    // 140 back to index 1 and leaves the tie at 150 on index 2.
    std::size_t low = 0;
    std::size_t high = cumulative.size() - 1;
    while (low < high) {
        const std::size_t mid = (low + high) / 2;
        if (cumulative[mid] < metres)
            low = mid + 1;
        else
            high = mid;
    }
    if (low == 0)
        return 0;
    if (std::fabs(cumulative[low - 1] - metres) < std::fabs(cumulative[low] - metres))
        return low - 1;
    return low;
}

std::optional<TrackSegment> segmentForRange(std::span<const double> cumulative, double fromMetres,
                                            double toMetres)
{
    const auto a = nearestPointIndex(cumulative, fromMetres);
    const auto b = nearestPointIndex(cumulative, toMetres);
    // With points at 0, 100 and 200 m, a range from 90 to 110 m snaps to index 1 twice and makes
    // no segment.
    if (!a || !b || *a >= *b)
        return std::nullopt;
    return TrackSegment(Uuid::random(), TrackSegmentBuilder::distanceRangeName(fromMetres, toMetres),
                        static_cast<std::int64_t>(*a), static_cast<std::int64_t>(*b));
}

std::optional<std::pair<double, double>> distanceRange(std::span<const double> cumulative,
                                                       const TrackSegment& segment)
{
    if (cumulative.empty())
        return std::nullopt;
    const auto last = static_cast<std::int64_t>(cumulative.size()) - 1;
    const std::int64_t lo = std::clamp<std::int64_t>(segment.startIndex, 0, last);
    // Using `lo` as the lower bound turns reversed indices into an empty stretch: on three points,
    // 5 to 1 becomes 2 to 2.
    const std::int64_t hi = std::clamp<std::int64_t>(segment.endIndex, lo, last);
    return std::pair{cumulative[static_cast<std::size_t>(lo)], cumulative[static_cast<std::size_t>(hi)]};
}

} // namespace corvel::SegmentRules
