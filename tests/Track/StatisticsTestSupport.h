#pragma once
// Track builders and plain (direct, quadratic) forms of the statistics and
// profile rules, to check the fast forms against on small random tracks.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/TrackPoint.h"
#include "CorvelCore/Track/TrackSegmentBuilder.h"

namespace corvel::testing {

inline constexpr double baseLatitude = 45.0;
inline constexpr double baseLongitude = 6.0;

/// Degrees of latitude for a distance along a meridian.
inline double metresToLatitude(double metres)
{
    return metres / (GeoMath::earthRadius * std::numbers::pi / 180);
}

/// A point `north` metres north of the base point.
inline TrackPoint pointAt(double north, std::optional<double> altitude = {}, std::optional<double> time = {},
                          std::optional<double> heartRate = {})
{
    TrackPoint p;
    p.latitude = baseLatitude + metresToLatitude(north);
    p.longitude = baseLongitude;
    p.altitude = altitude;
    if (time)
        p.timestamp = dateFromSeconds(*time);
    p.heartRate = heartRate;
    return p;
}

/// A random track mixing moving stretches, stationary stretches (exactly still
/// or jittering around a spot), missing times and altitudes, long gaps and
/// backward times.
inline Track randomTrack(std::mt19937& rng, std::size_t n, double jitter = 8.0)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Track track;
    double north = 0, east = 0, time = 1.7e9, altitude = 500;
    bool stationary = false;
    double spotNorth = 0, spotEast = 0;
    while (track.size() < n) {
        if (unit(rng) < 0.05) {
            stationary = !stationary;
            spotNorth = north;
            spotEast = east;
        }
        if (stationary) {
            if (unit(rng) < 0.5) {
                north = spotNorth + (unit(rng) - 0.5) * 2 * jitter;
                east = spotEast + (unit(rng) - 0.5) * 2 * jitter;
            }
        } else {
            north += unit(rng) * 15;
            east += (unit(rng) - 0.5) * 6;
            altitude += (unit(rng) - 0.45) * 4;
        }
        const double r = unit(rng);
        if (r < 0.03)
            time += 400 + unit(rng) * 600;   // a long gap
        else if (r < 0.06)
            time -= unit(rng) * 50;          // the clock goes back
        else if (r < 0.10)
            ;                                // same time
        else
            time += unit(rng) * 6;
        TrackPoint p;
        p.latitude = baseLatitude + metresToLatitude(north);
        p.longitude = baseLongitude + metresToLatitude(east) / std::cos(baseLatitude * std::numbers::pi / 180);
        if (unit(rng) > 0.05)
            p.altitude = altitude;
        if (unit(rng) > 0.1)
            p.timestamp = dateFromSeconds(time);
        if (unit(rng) > 0.3)
            p.heartRate = std::floor(100 + unit(rng) * 60);
        track.push_back(p);
    }
    return track;
}

inline std::optional<double> seconds(const ElevationProfilePoint& p)
{
    if (!p.timestamp)
        return std::nullopt;
    return secondsSince1970(*p.timestamp);
}

/// Whether the step k → k + 1 moves: the way from the first point within 2 s
/// before it to the last within 2 s after it faster than 0.5 m/s.
inline bool plainMoves(const ElevationProfile& profile, std::size_t k)
{
    const auto tk = seconds(profile[k]);
    const auto tn = seconds(profile[k + 1]);
    if (!tk || !tn || !(*tn > *tk) || *tn - *tk > 2)
        return false;
    std::size_t a = k;
    while (a > 0 && k - a < 16 && seconds(profile[a - 1]) && *tk - *seconds(profile[a - 1]) <= 2)
        --a;
    std::size_t b = k + 1;
    while (b + 1 < profile.size() && b - k < 17 && seconds(profile[b + 1]) && *seconds(profile[b + 1]) - *tn <= 2)
        ++b;
    const auto way = ElevationProfileBuilder::pointDistance(profile, a, b);
    const double span = *seconds(profile[b]) - *seconds(profile[a]);
    return way && span > 0 && *way / span > 0.5;
}

/// The pause rule as written, read one way: gap rule, then stay rule with a
/// direct scan, the stay from where the motion stops to where it resumes.
inline std::vector<bool> plainForwardPauses(const ElevationProfile& profile, double minDuration, double radius)
{
    const std::size_t n = profile.size();
    std::vector<bool> mask(n - 1, false);
    std::size_t i = 0;
    while (i < n - 1) {
        const auto ti = seconds(profile[i]);
        const auto tn = seconds(profile[i + 1]);
        const auto step = ElevationProfileBuilder::pointDistance(profile, i, i + 1);
        if (ti && tn && *tn - *ti >= minDuration && step && *step / (*tn - *ti) <= 0.5) {
            mask[i] = true;
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j + 1 < n) {
            const auto d = ElevationProfileBuilder::pointDistance(profile, i, j + 1);
            if (!d || !(*d <= radius))
                break;
            ++j;
        }
        const auto tj = seconds(profile[j]);
        if (j > i && ti && tj && *tj - *ti >= minDuration) {
            std::size_t first = i;
            while (first < j && plainMoves(profile, first))
                ++first;
            while (j > first && plainMoves(profile, j - 1))
                --j;
            const auto tf = seconds(profile[first]);
            const auto tl = seconds(profile[j]);
            if (tf && tl && *tl - *tf >= minDuration) {
                for (std::size_t k = first; k < j; ++k)
                    mask[k] = true;
                i = j + 1;
                continue;
            }
        }
        ++i;
    }
    return mask;
}

/// The pauses found reading the points in order and reading them backwards
/// (times mirrored), together.
inline std::vector<bool> plainPauseMask(const ElevationProfile& profile, double minDuration, double radius)
{
    const std::size_t n = profile.size();
    if (n < 2)
        return {};
    std::vector<bool> mask = plainForwardPauses(profile, minDuration, radius);
    ElevationProfile reversed(profile.rbegin(), profile.rend());
    for (ElevationProfilePoint& p : reversed)
        if (p.timestamp)
            p.timestamp = dateFromSeconds(-secondsSince1970(*p.timestamp));
    const std::vector<bool> backwards = plainForwardPauses(reversed, minDuration, radius);
    for (std::size_t k = 0; k + 1 < n; ++k)
        mask[k] = mask[k] || backwards[n - 2 - k];
    return mask;
}

/// Highest speed over at least 5 s and `ground` metres, by a direct forward scan from every point.
inline double plainMaxSpeed(const Track& track, double ground = 100)
{
    std::vector<double> d(track.size(), 0.0);
    for (std::size_t i = 1; i < track.size(); ++i)
        d[i] = d[i - 1] + GeoMath::haversineDistance(track[i - 1], track[i]);
    double best = 0;
    for (std::size_t i = 0; i < track.size(); ++i) {
        if (!track[i].timestamp)
            continue;
        for (std::size_t j = i + 1; j < track.size(); ++j) {
            if (!track[j].timestamp)
                continue;
            const double dt = secondsBetween(*track[i].timestamp, *track[j].timestamp);
            if (dt >= 5 && d[j] - d[i] >= ground) {
                best = std::max(best, (d[j] - d[i]) / dt);
                break;
            }
        }
    }
    return best;
}

/// The profile as written: direct window means and direct slope scans.
inline ElevationProfile plainProfile(const Track& track)
{
    // The axis is the track's own distance (steps between two altitudes
    // counted, a recorder's drift where it stood still not), taken as it is:
    // what is compared is the smoothing and the slopes over it.
    const std::vector<double> along = ElevationProfileBuilder::trackDistances(track);
    Track kept;
    std::vector<double> d;
    for (std::size_t i = 0; i < track.size(); ++i) {
        if (track[i].altitude) {
            kept.push_back(track[i]);
            d.push_back(along[i]);
        }
    }
    const std::size_t n = kept.size();
    if (n < 2)
        return {};
    std::vector<double> a(n), s(n);
    for (std::size_t i = 0; i < n; ++i)
        a[i] = *kept[i].altitude;
    for (std::size_t j = 0; j < n; ++j) {
        if (n < 3) {
            s[j] = a[j];
            continue;
        }
        std::size_t lo = 0;
        while (!(d[j] - d[lo] <= 15))
            ++lo;
        std::size_t hi = n - 1;
        while (!(d[hi] - d[j] <= 15))
            --hi;
        double sum = 0;
        for (std::size_t k = lo; k <= hi; ++k)
            sum += a[k];
        s[j] = sum / static_cast<double>(hi - lo + 1);
    }
    ElevationProfile out;
    for (std::size_t j = 0; j < n; ++j) {
        std::size_t b = 0;
        for (std::size_t k = 0; k < j; ++k)
            if (d[j] - d[k] >= 75)
                b = k;
        std::size_t e = j == n - 1 ? j : n - 1;
        for (std::size_t k = n - 1; k > j; --k)
            if (d[k] - d[j] >= 75)
                e = k;
        const double span = d[e] - d[b];
        const double slope = span <= 1.0 ? 0 : (s[e] - s[b]) / span * 100;
        out.push_back({d[j], s[j], slope, kept[j].timestamp, kept[j].heartRate, kept[j].latitude, kept[j].longitude});
    }
    return out;
}

/// Short-run absorption as written: rescans the whole list after every step.
inline std::vector<TrackSegmentBuilder::Run> plainAbsorb(const Track& track, std::vector<TrackSegmentBuilder::Run> runs,
                                                         double minDuration)
{
    using Run = TrackSegmentBuilder::Run;
    auto time = [&](std::int64_t k) -> std::optional<double> {
        const auto& t = track[static_cast<std::size_t>(k)].timestamp;
        return t ? std::optional<double>(secondsSince1970(*t)) : std::nullopt;
    };
    auto duration = [&](const Run& r) -> std::optional<double> {
        const auto a = time(r.start), b = time(r.end + 1);
        return a && b ? std::optional<double>(*b - *a) : std::nullopt;
    };
    auto longest = [&](const Run& r) { return duration(r).value_or(std::numeric_limits<double>::max()); };
    if (runs.size() < 2)
        return runs;
    while (true) {
        std::optional<std::size_t> pick;
        double best = 0;
        for (std::size_t k = 0; k < runs.size(); ++k) {
            if (runs[k].phase == TrackPhase::pause)
                continue;
            const auto d = duration(runs[k]);
            if (d && *d < minDuration && (!pick || *d < best)) {
                pick = k;
                best = *d;
            }
        }
        if (!pick)
            break;
        const std::size_t x = *pick;
        std::vector<std::size_t> neighbours;
        if (x > 0)
            neighbours.push_back(x - 1);
        if (x + 1 < runs.size())
            neighbours.push_back(x + 1);
        std::vector<std::size_t> moving;
        for (auto k : neighbours)
            if (runs[k].phase != TrackPhase::pause)
                moving.push_back(k);
        const auto& counting = moving.empty() ? neighbours : moving;
        std::size_t chosen = counting[0];
        if (counting.size() == 2 && longest(runs[counting[1]]) > longest(runs[counting[0]]))
            chosen = counting[1];
        if (chosen < x)
            runs[chosen].end = runs[x].end;
        else
            runs[chosen].start = runs[x].start;
        runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(x));
        if (runs.size() < 2)
            break;
        for (std::size_t k = 0; k + 1 < runs.size();) {
            if (runs[k].phase == runs[k + 1].phase) {
                runs[k].end = runs[k + 1].end;
                runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(k + 1));
            } else {
                ++k;
            }
        }
        if (runs.size() < 2)
            break;
    }
    return runs;
}

} // namespace corvel::testing
