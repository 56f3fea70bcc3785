/*
 * Unpacks a track's geometry once into parallel arrays indexed by point: degrees, times, metres
 * from the start, drawn flags, part starts and unit vectors. The queries only read those arrays. A
 * time goes through timePlace, whose index and fraction are then turned into metres or degrees; a
 * position in metres is searched for in the cumulative distances; a coordinate is compared with
 * the drawn points one by one. resolveDistance and resolveCoordinate choose among these routes,
 * each with its own order of preference.
 */
#include "CorvelCore/Track/MediaTrackResolver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "CorvelCore/Track/GeoMath.h"

namespace corvel {

namespace {

struct ResolverUnitVector {
    double x, y, z;
};

// Takes degrees. Latitude 0, longitude 0 gives (1, 0, 0) and the north pole (0, 0, 1). Longitudes
// 179.9 and -179.9 come out close together, which a comparison of raw degrees would miss.
ResolverUnitVector resolverUnitVector(double latitude, double longitude) noexcept
{
    const double phi = latitude * std::numbers::pi / 180;
    const double lambda = longitude * std::numbers::pi / 180;
    return {std::cos(phi) * std::cos(lambda), std::cos(phi) * std::sin(lambda), std::sin(phi)};
}

} // namespace

// The geometry built here is a temporary that ends with the delegated call, so the other
// constructor must copy whatever it keeps.
MediaTrackResolver::MediaTrackResolver(std::span<const TrackPoint> points, std::span<const std::size_t> partStarts)
    : MediaTrackResolver(TrackGeometry(Track(points.begin(), points.end()),
                                       std::vector<std::size_t>(partStarts.begin(), partStarts.end())))
{
}

MediaTrackResolver::MediaTrackResolver(const TrackGeometry& geometry)
{
    const Track& points = geometry.points();
    xs_.reserve(points.size());
    ys_.reserve(points.size());
    zs_.reserve(points.size());
    for (const TrackPoint& p : points) {
        const ResolverUnitVector u = resolverUnitVector(p.latitude, p.longitude);
        xs_.push_back(u.x);
        ys_.push_back(u.y);
        zs_.push_back(u.z);
    }
    lats_.reserve(points.size());
    lons_.reserve(points.size());
    times_.reserve(points.size());
    for (const TrackPoint& p : points) {
        lats_.push_back(p.latitude);
        lons_.push_back(p.longitude);
        times_.push_back(p.timestamp);
    }
    // The geometry every map draws: its distances are the profile's axis
    // (ElevationProfileBuilder::trackDistances), its lines leave out the strays.
    cumulative_.assign(geometry.distances().begin(), geometry.distances().end());
    lines_ = geometry.lines();
    drawn_.assign(points.size(), false);
    // Both ends of a range are included. The size test keeps a range that reaches past the points
    // from writing outside the flags.
    for (const auto& [first, last] : lines_)
        for (std::size_t i = first; i <= last && i < drawn_.size(); ++i)
            drawn_[i] = true;
    totalDistance_ = cumulative_.empty() ? 0.0 : cumulative_.back();
    opensPart_.assign(points.size(), false);
    // The flag sits on the first point after the break, so the step from i to i + 1 is checked at
    // i + 1.
    for (const std::size_t s : geometry.partStarts())
        if (s < opensPart_.size())
            opensPart_[s] = true;
}

std::optional<std::size_t> MediaTrackResolver::nearestTimeIndex(Date date) const noexcept
{
    std::optional<std::size_t> best;
    double bestDifference = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < times_.size(); ++i) {
        if (!times_[i] || !drawn_[i])
            continue;
        // Times need not ascend, so every point is looked at. A NaN difference fails the
        // comparison below and is never chosen.
        const double difference = std::fabs(secondsBetween(*times_[i], date));
        if (difference < bestDifference) {
            bestDifference = difference;
            best = i;
        }
    }
    return best;
}

std::optional<MediaTrackResolver::TimePlace> MediaTrackResolver::timePlace(Date date) const noexcept
{
    for (std::size_t i = 0; i + 1 < times_.size(); ++i) {
        const std::optional<Date>& from = times_[i];
        const std::optional<Date>& to = times_[i + 1];
        // The strict test between the two times rules out a division by zero below. With points at
        // 100 s and 110 s, a date at 104 s gives fraction 0.4. A date equal to a time shared by
        // two usable steps takes the earlier step, at fraction 1.
        if (!from || !to || !(*from <= date && date <= *to) || !(*from < *to))
            continue;
        // lineOf gives a number for undrawn points too, so equal numbers prove nothing until both
        // points are known to be drawn.
        if (!drawn_[i] || !drawn_[i + 1] || opensPart_[i + 1] || lineOf(i) != lineOf(i + 1))
            continue;
        return TimePlace{i, std::clamp(secondsBetween(*from, date) / secondsBetween(*from, *to), 0.0, 1.0)};
    }
    // Fraction 0 stands for the point itself, with no step towards the next one.
    if (const auto index = nearestTimeIndex(date))
        return TimePlace{*index, 0.0};
    return std::nullopt;
}

MediaTrackResolver::Coordinate MediaTrackResolver::coordinate(TimePlace place) const noexcept
{
    const std::size_t i = place.index;
    // The last point has no next one to read. The index itself must name an existing point, as
    // those from timePlace do.
    if (place.fraction == 0 || i + 1 >= lats_.size())
        return {lats_[i], lons_[i]};
    // Linear in degrees, as coordinate(metres) is: the steps of a track, even
    // simplified, are short enough for the great circle to be the same line.
    const double f = place.fraction;
    return {lats_[i] + (lats_[i + 1] - lats_[i]) * f, lons_[i] + (lons_[i + 1] - lons_[i]) * f};
}

double MediaTrackResolver::distance(TimePlace place) const noexcept
{
    const std::size_t i = place.index;
    if (place.fraction == 0 || i + 1 >= cumulative_.size())
        return cumulative_[i];
    // With 1000 m and 1200 m at the two points, fraction 0.4 gives 1080 m.
    return cumulative_[i] + (cumulative_[i + 1] - cumulative_[i]) * place.fraction;
}

MediaTrackResolver::NearestPoint MediaTrackResolver::nearestPointIndex(double latitude,
                                                                       double longitude) const noexcept
{
    // The chord grows with the great-circle distance: the shortest is the
    // nearest point, whose distance alone is then taken by the haversine.
    const ResolverUnitVector u = resolverUnitVector(latitude, longitude);
    std::optional<std::size_t> nearest;
    double shortest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < xs_.size(); ++i) {
        if (!drawn_[i])
            continue;
        const double dx = xs_[i] - u.x;
        const double dy = ys_[i] - u.y;
        const double dz = zs_[i] - u.z;
        // This is the squared chord: leaving out the square root does not change which point is
        // nearest.
        const double chord = dx * dx + dy * dy + dz * dz;
        if (chord < shortest) {
            shortest = chord;
            nearest = i;
        }
    }
    // Reached when no point is drawn, and also when the coordinate is NaN or infinite, since every
    // chord is then NaN and none compares as shorter.
    if (!nearest)
        return {0, std::numeric_limits<double>::max()};
    const double d = GeoMath::haversine(latitude, longitude, lats_[*nearest], lons_[*nearest]);
    // Written as a negation so that a NaN distance is turned away along with an infinite one.
    if (!(d < std::numeric_limits<double>::max()))
        return {0, std::numeric_limits<double>::max()};
    return {*nearest, d};
}

std::optional<double> MediaTrackResolver::resolveDistance(std::optional<double> manualMeters,
                                                          std::optional<Date> date,
                                                          std::optional<double> latitude,
                                                          std::optional<double> longitude) const
{
    // A manual position wins even over a track without points, where the total is 0 and so is the
    // result. On a 5000 m track, -3 gives 0 and 6200 gives 5000.
    if (manualMeters) {
        const double d = *manualMeters;
        if (std::isnan(d) || d < 0)
            return 0.0;
        return d > totalDistance_ ? totalDistance_ : d;
    }
    // A date that finds no timed drawn point falls through to the coordinate.
    if (date)
        if (const auto place = timePlace(*date))
            return distance(*place);
    // The isEmpty test also protects the array read, because nearestPointIndex answers index 0
    // even when there are no points.
    if (latitude && longitude && !isEmpty())
        return cumulative_[nearestPointIndex(*latitude, *longitude).index];
    return std::nullopt;
}

std::optional<MediaTrackResolver::Coordinate> MediaTrackResolver::resolveCoordinate(
    std::optional<double> manualMeters, std::optional<Date> date, std::optional<double> latitude,
    std::optional<double> longitude) const
{
    if (manualMeters)
        return coordinate(*manualMeters);
    // The item's own coordinate comes back as given, even off the line, and goes before the time;
    // resolveDistance prefers the time.
    if (latitude && longitude)
        return Coordinate{*latitude, *longitude};
    if (date)
        if (const auto place = timePlace(*date))
            return coordinate(*place);
    return std::nullopt;
}

MediaTrackResolver::Coordinate MediaTrackResolver::coordinate(double meters) const noexcept
{
    const std::size_t n = lats_.size();
    if (n == 0)
        return {};
    if (n < 2)
        return {lats_[0], lons_[0]};
    double d = meters;
    if (std::isnan(d) || d < 0)
        d = 0;
    else if (d > totalDistance_)
        d = totalDistance_;

    // The cumulative distances only grow unless a coordinate is NaN (the total
    // is then NaN too): a binary search finds the first-from-the-start index.
    std::size_t j = n - 1;
    if (std::isfinite(totalDistance_)) {
        // The search starts at index 1 so that j - 1 is always a valid point. With distances 0,
        // 100, 100, 250, a d of 100 stops at j = 1, and 175 at j = 3, halfway from point 2.
        j = static_cast<std::size_t>(std::lower_bound(cumulative_.begin() + 1, cumulative_.end(), d)
                                     - cumulative_.begin());
        j = std::min(j, n - 1);
    } else {
        // NaN values break the order a binary search relies on. This scan passes over them, as
        // they fail the comparison, and j stays at the last point when nothing matches.
        for (std::size_t k = 1; k < n; ++k)
            if (cumulative_[k] >= d) {
                j = k;
                break;
            }
    }
    const std::size_t i = j - 1;
    if (!drawn_[i] || !drawn_[j] || lineOf(i) != lineOf(j)) {
        // Within a stray (its own steps carry metres) or at its edge: the
        // drawn point nearest along the track, never the stray itself.
        const std::size_t k = nearestDrawn(i, d);
        return {lats_[k], lons_[k]};
    }
    const double span = cumulative_[j] - cumulative_[i];
    // A step without length, such as two points at 0 m when d is 0, would divide zero by zero; the
    // earlier point is taken instead.
    const double fraction = span > 0 ? (d - cumulative_[i]) / span : 0.0;
    return {lats_[i] + (lats_[j] - lats_[i]) * fraction, lons_[i] + (lons_[j] - lons_[i]) * fraction};
}

std::size_t MediaTrackResolver::lineOf(std::size_t i) const noexcept
{
    const auto it = std::upper_bound(lines_.begin(), lines_.end(), i,
                                     [](std::size_t v, const TrackGeometry::Range& r) { return v < r.first; });
    return static_cast<std::size_t>(it - lines_.begin());
}

std::size_t MediaTrackResolver::nearestDrawn(std::size_t i, double meters) const noexcept
{
    std::optional<std::size_t> before, after;
    // The decrement inside the condition lets k reach 0 without the unsigned counter wrapping
    // round.
    for (std::size_t k = std::min(i + 1, drawn_.size()); k-- > 0;)
        if (drawn_[k]) {
            before = k;
            break;
        }
    for (std::size_t k = i; k < drawn_.size(); ++k)
        if (drawn_[k]) {
            after = k;
            break;
        }
    if (!before)
        return after.value_or(0);
    if (!after)
        return *before;
    // Around an undrawn i, with drawn points at 100 m and 160 m, 130 m is a tie and goes to the
    // earlier one.
    return meters - cumulative_[*before] <= cumulative_[*after] - meters ? *before : *after;
}

std::optional<double> MediaTrackResolver::distanceToTrack(double latitude, double longitude) const noexcept
{
    if (isEmpty())
        return std::nullopt;
    return nearestPointIndex(latitude, longitude).distance;
}

std::optional<double> MediaTrackResolver::positionGap(std::optional<Date> date, std::optional<double> latitude,
                                                      std::optional<double> longitude) const
{
    if (!date || !latitude || !longitude)
        return std::nullopt;
    // Each call is given one kind of input only, so neither can fall back on the other. 1200 m by
    // time and 950 m by coordinate give a gap of 250 m.
    const auto byTime = resolveDistance(std::nullopt, date, std::nullopt, std::nullopt);
    const auto byCoordinate = resolveDistance(std::nullopt, std::nullopt, latitude, longitude);
    if (!byTime || !byCoordinate)
        return std::nullopt;
    return std::fabs(*byTime - *byCoordinate);
}

} // namespace corvel
