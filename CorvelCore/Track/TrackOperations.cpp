#include "CorvelCore/Track/TrackOperations.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvel::TrackOperations {

namespace {

struct Projected {
    double x;
    double y;
};

// Offset of u from the straight line through s and e (or from s when they
// coincide), written exactly as the flat-projection formula.
double offset(const Projected& u, const Projected& s, const Projected& e) noexcept
{
    const double dx = e.x - s.x;
    const double dy = e.y - s.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    if (len == 0) {
        const double ux = u.x - s.x;
        const double uy = u.y - s.y;
        return std::sqrt(ux * ux + uy * uy);
    }
    return std::abs(u.y * dx - u.x * dy + s.x * e.y - s.y * e.x) / len;
}

// Examines the range (first, last) and every sub-range it splits into. An
// explicit stack instead of recursion: a long track can split tens of thousands
// of levels deep.
void simplifyRange(const std::vector<Projected>& p, std::size_t first, std::size_t last, double tolerance,
                   std::vector<char>& keep)
{
    std::vector<std::pair<std::size_t, std::size_t>> pending;
    pending.emplace_back(first, last);
    while (!pending.empty()) {
        const auto [s, e] = pending.back();
        pending.pop_back();
        if (e <= s + 1)
            continue;
        std::size_t best = s;
        double largest = -1;
        for (std::size_t u = s + 1; u < e; ++u) {
            const double d = offset(p[u], p[s], p[e]);
            if (d > largest) { // strict: the first of equal offsets wins
                largest = d;
                best = u;
            }
        }
        if (best != s && largest > tolerance) {
            keep[best] = 1;
            // Pushed in reverse so (s, best) is examined before (best, e).
            pending.emplace_back(best, e);
            pending.emplace_back(s, best);
        }
    }
}

// The haversine term a of two positions, in the same operation order as GeoMath.
double haversineTerm(const TrackPoint& p1, const TrackPoint& p2) noexcept
{
    constexpr double pi = std::numbers::pi;
    const double phi1 = p1.latitude * pi / 180;
    const double phi2 = p2.latitude * pi / 180;
    const double h = (p2.latitude - p1.latitude) * pi / 180 * 0.5;
    const double k = (p2.longitude - p1.longitude) * pi / 180 * 0.5;
    return std::cos(phi1) * std::cos(phi2) * std::sin(k) * std::sin(k) + std::sin(h) * std::sin(h);
}

} // namespace

Track simplify(const Track& track, double tolerance)
{
    if (!(tolerance > 0) || track.size() <= 2)
        return track;
    constexpr double pi = std::numbers::pi;
    const double lonScale = std::cos(track.front().latitude * pi / 180);
    std::vector<Projected> projected;
    projected.reserve(track.size());
    for (const auto& pt : track)
        projected.push_back({pt.latitude * 110540, pt.longitude * 111320 * lonScale});

    std::vector<char> keep(track.size(), 0);
    keep.front() = 1;
    keep.back() = 1;
    simplifyRange(projected, 0, track.size() - 1, tolerance, keep);

    Track result;
    result.reserve(static_cast<std::size_t>(std::count(keep.begin(), keep.end(), 1)));
    for (std::size_t i = 0; i < track.size(); ++i)
        if (keep[i])
            result.push_back(track[i]);
    return result;
}

std::pair<Track, Track> split(const Track& track, std::int64_t index)
{
    if (track.empty())
        return {};
    const auto last = static_cast<std::int64_t>(track.size()) - 1;
    const auto k = static_cast<std::ptrdiff_t>(std::clamp<std::int64_t>(index, 0, last));
    return {Track(track.begin(), track.begin() + k + 1), Track(track.begin() + k, track.end())};
}

Date mirroredTime(Date t, Date first, Date last) noexcept { return first + (last - t); }

Track reverse(const Track& track)
{
    if (track.size() < 2)
        return track;
    Track result(track.rbegin(), track.rend());
    const bool allTimed = std::all_of(track.begin(), track.end(), [](const TrackPoint& p) { return p.timestamp.has_value(); });
    if (allTimed) {
        const Date first = *track.front().timestamp;
        const Date last = *track.back().timestamp;
        for (auto& p : result)
            p.timestamp = mirroredTime(*p.timestamp, first, last);
    }
    return result;
}

CleanResult clean(const Track& track, double maxSpeed)
{
    if (track.size() < 2)
        return {track, {}};
    CleanResult result;
    result.cleaned.reserve(track.size());
    result.cleaned.push_back(track.front());
    std::size_t reference = 0;
    for (std::size_t i = 1; i < track.size(); ++i) {
        const TrackPoint& p = track[i];
        const TrackPoint& ref = track[reference];
        if (p.timestamp && ref.timestamp) {
            const double d = 12742000 * std::asin(std::min(std::sqrt(haversineTerm(ref, p)), 1.0));
            const double dt = secondsBetween(*ref.timestamp, *p.timestamp);
            // A jump of more than 500 m in under 2 s also catches equal and backward times.
            if ((dt > 0 && d / dt > maxSpeed) || (d > 500 && dt < 2)) {
                result.removedIndices.push_back(i);
                continue;
            }
        }
        result.cleaned.push_back(p);
        reference = i;
    }
    return result;
}

Track sortByTime(const Track& points)
{
    Track timed;
    for (const auto& p : points)
        if (p.timestamp)
            timed.push_back(p);
    // A time that is not a number would break the ordering the sort relies on:
    // such points go after every other, in their own order.
    std::stable_sort(timed.begin(), timed.end(), [](const TrackPoint& a, const TrackPoint& b) {
        const double ta = secondsSince1970(*a.timestamp);
        const double tb = secondsSince1970(*b.timestamp);
        if (std::isnan(ta))
            return false;
        return std::isnan(tb) || ta < tb;
    });
    return timed;
}

Track merge(const std::vector<Track>& tracks)
{
    Track all;
    for (const auto& t : tracks)
        all.insert(all.end(), t.begin(), t.end());

    Track result;
    result.reserve(all.size());
    for (auto& p : sortByTime(all))
        if (result.empty() || *p.timestamp != *result.back().timestamp)
            result.push_back(std::move(p));
    for (const auto& p : all)
        if (!p.timestamp)
            result.push_back(p);
    return result;
}

} // namespace corvel::TrackOperations
