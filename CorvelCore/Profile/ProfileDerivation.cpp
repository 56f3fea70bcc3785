/*
 * Derives from a track the figures and the thinned profile its screen shows. derive picks one
 * working profile, with altitudes if there are any and otherwise of all points, and measures
 * pauses, phases and part gaps on it at full length; only the speeds and the average's distance
 * come from the thinned copy. The small functions above it supply units, sampling, climb and speed
 * smoothing. besideFigures is a later step that replaces measured values with stored ones and
 * rescales the times to match.
 */
#include "CorvelCore/Profile/ProfileDerivation.h"

#include <algorithm>
#include <cmath>

#include "CorvelCore/Track/ClimbCounter.h"
#include "CorvelCore/Track/SlopeScale.h"

namespace corvel::ProfileDerivation {

bool isSailing(ActivityType type) noexcept { return rawValue(type) == "sailing"; }

double displaySpeed(double metresPerSecond, ActivityType type) noexcept
{
    const double kmh = metresPerSecond * 3.6;
    // A knot is 1.852 km/h, so 10 m/s is 36 km/h or about 19.4 knots.
    return isSailing(type) ? kmh / 1.852 : kmh;
}

double distanceDivisor(ActivityType type) noexcept { return isSailing(type) ? 1852.0 : 1000.0; }

ElevationProfile downsample(const ElevationProfile& profile, std::size_t limit)
{
    if (limit == 0 || profile.size() <= limit)
        return profile;
    // Rounding up keeps the sample within the limit: 45,000 points with a limit of 20,000 give a
    // step of 3 and 15,000 points.
    const std::size_t step = (profile.size() + limit - 1) / limit;
    ElevationProfile kept;
    kept.reserve(profile.size() / step + 2);
    for (std::size_t i = 0; i < profile.size(); i += step)
        kept.push_back(profile[i]);
    // The comparison is by distance, not by index: a last point no further along than the last one
    // kept is not added. When it is added, the result can hold limit + 1 points.
    if (kept.back().distanceFromStart != profile.back().distanceFromStart)
        kept.push_back(profile.back());
    return kept;
}

AltitudeSummary altitudeSummary(const ElevationProfile& profile)
{
    AltitudeSummary s;
    if (profile.empty())
        return s;
    s.lowest = s.highest = profile.front().altitude;
    double smoothed = profile.front().altitude;
    double reference = smoothed;
    for (std::size_t i = 0; i < profile.size(); ++i) {
        const double a = profile[i].altitude;
        s.lowest = std::min(s.lowest, a);
        s.highest = std::max(s.highest, a);
        if (i == 0)
            continue;
        // Each altitude moves the smoothed value a fifth of the way. The reference moves only once
        // the difference reaches 3 m, so slow climbs still add up while small wobbles are dropped.
        // Altitudes 100, 120, 120 smooth to 100, 104, 107.2 and give a gain of 4 + 3.2 = 7.2.
        smoothed = 0.2 * a + 0.8 * smoothed;
        const double d = smoothed - reference;
        if (d >= 3) {
            s.gain += d;
            reference = smoothed;
        } else if (d <= -3) {
            s.loss -= d;
            reference = smoothed;
        }
    }
    return s;
}

std::vector<double> speedSeries(const ElevationProfile& profile, ActivityType type)
{
    const std::size_t n = profile.size();
    if (n == 0)
        return {};
    if (n == 1)
        return {0.0};
    std::vector<double> v(n, 0.0);
    for (std::size_t i = 1; i < n; ++i) {
        const auto& a = profile[i - 1];
        const auto& b = profile[i];
        // The previous speed carries over when a timestamp is missing, time does not advance or
        // the step exceeds ten minutes.
        v[i] = v[i - 1];
        if (a.timestamp && b.timestamp) {
            const double dt = secondsSince1970(*b.timestamp) - secondsSince1970(*a.timestamp);
            if (dt > 0 && dt <= 600)
                v[i] = (b.distanceFromStart - a.distanceFromStart) / dt;
        }
    }
    // The first point has no step of its own and borrows the next one's speed, before the
    // averaging reads it.
    v[0] = v[1];
    // Centred window of up to five points, by a running sum.
    std::vector<double> prefix(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        prefix[i + 1] = prefix[i] + v[i];
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The window shrinks at the ends, and the divisor with it: point 0 averages points 0 to 2
        // and divides by 3.
        const std::size_t lo = i >= 2 ? i - 2 : 0;
        const std::size_t hi = std::min(n - 1, i + 2);
        w[i] = displaySpeed((prefix[hi + 1] - prefix[lo]) / static_cast<double>(hi - lo + 1), type);
    }
    return w;
}

DerivedProfile derive(const Track& track, std::span<const std::size_t> partStarts,
                      const ActivityStatsCalculator::FigureRule& rule)
{
    const ActivityType type = rule.type;
    DerivedProfile d;
    if (type == ActivityType::climbing) {
        std::vector<double> recorded;
        for (const TrackPoint& p : track)
            if (p.altitude)
                recorded.push_back(*p.altitude);
        // Climbs are counted on the raw altitudes of the track, before any thinning; with fewer
        // than two, climbCount stays unset rather than 0.
        if (recorded.size() >= 2)
            d.climbCount = ClimbCounter::countClimbs(recorded, 3.0);
    }
    const ElevationProfile altitudes = ElevationProfileBuilder::build(track, partStarts);
    d.hasAltitude = !altitudes.empty();
    // A reference, not a copy: copying 100,000 points costs as much as a derivation step.
    const ElevationProfile allPoints = d.hasAltitude ? ElevationProfile{} : ElevationProfileBuilder::buildAllPoints(track, partStarts);
    const ElevationProfile& working = d.hasAltitude ? altitudes : allPoints;
    // With altitudes the thinning follows a tolerance in metres; without them there is no shape to
    // preserve, and even sampling is enough.
    d.trimmedProfile = d.hasAltitude
        ? ElevationProfileBuilder::simplify(working, profilePointLimit, profileThinningTolerance)
        : downsample(working, profilePointLimit);
    const AltitudeSummary summary = altitudeSummary(altitudes);
    d.hasSpeed = std::count_if(d.trimmedProfile.begin(), d.trimmedProfile.end(),
                               [](const ElevationProfilePoint& p) { return p.timestamp.has_value(); })
        >= 2;

    const double minPause = rule.pauses.thresholdSeconds();
    // The pauses are found once: their distance tests are most of the load's cost.
    // `working` is `altitudes` whenever the latter has points.
    const std::vector<std::size_t> profileParts =
        ElevationProfileBuilder::profilePartStarts(track, partStarts, !d.hasAltitude);
    // The mask belongs to the points of `working`, so the calls that take it below must be given
    // that profile, never trimmedProfile, whose indices differ.
    const std::vector<bool> paused =
        ElevationProfileBuilder::pauseMask(working, minPause, rule.pauses.radiusMeters, profileParts);
    if (d.hasAltitude)
        d.slopeTimes = ElevationProfileBuilder::timeBySlopeCategory(altitudes, slopeScale(type), paused, profileParts).seconds;
    d.phases = ElevationProfileBuilder::phaseDurations(working, paused, 1.0, profileParts);
    d.movingTime = d.phases.ascent + d.phases.descent + d.phases.flat;
    d.pausedTime = d.phases.pause;
    d.pausedRanges = ElevationProfileBuilder::pauseIntervals(
        working, profileParts.empty() ? paused : ElevationProfileBuilder::chartPauseMask(paused, profileParts));
    d.partGaps = ElevationProfileBuilder::partGaps(working, profileParts);

    const std::vector<double> speeds = speedSeries(d.trimmedProfile, type);
    for (std::size_t i = 0; i < speeds.size(); ++i) {
        const auto& t = d.trimmedProfile[i].timestamp;
        // Both ends of a pause are included here, unlike the strict overlap used for chart
        // segments. A point without a timestamp cannot be placed in a pause and counts towards the
        // maximum.
        const bool inPause = t && std::any_of(d.pausedRanges.begin(), d.pausedRanges.end(),
                                              [&](const PauseInterval& r) { return r.start <= *t && *t <= r.end; });
        if (!inPause)
            d.maxSpeedDisplay = std::max(d.maxSpeedDisplay, speeds[i]);
    }
    // The average is over moving time only; with none it stays 0 instead of dividing by zero.
    if (d.movingTime > 0) {
        const double distance = d.trimmedProfile.empty() ? 0 : d.trimmedProfile.back().distanceFromStart;
        d.avgSpeedDisplay = displaySpeed(distance / d.movingTime, type);
    }
    d.altMin = summary.lowest;
    d.altMax = summary.highest;
    d.dPlus = summary.gain;
    d.dMinus = summary.loss;
    return d;
}

DerivedProfile besideFigures(DerivedProfile profile, const StoredFigures& stored)
{
    if (stored.gain)
        profile.dPlus = std::max(0.0, *stored.gain);
    if (stored.loss)
        profile.dMinus = std::max(0.0, *stored.loss);
    if (!stored.movingTime)
        return profile;
    // The measured time must be saved before movingTime is overwritten, as the slope classes are
    // scaled by the ratio of the two.
    const double measured = profile.movingTime;
    profile.phases = ElevationProfileBuilder::phasesOfFigures(profile.phases, *stored.movingTime, stored.duration);
    profile.movingTime = std::max(0.0, *stored.movingTime);
    profile.pausedTime = profile.phases.pause;
    // The slope classes are the moving time of the altitude profile, as the phases are.
    const double scale = measured > 0 ? profile.movingTime / measured : 0.0;
    // If 3600 s were measured and 1800 s are stored, the scale is 0.5 and a class of 600 s becomes
    // 300 s. With nothing measured, every class becomes 0.
    for (auto& [category, seconds] : profile.slopeTimes)
        seconds *= scale;
    return profile;
}

} // namespace corvel::ProfileDerivation
