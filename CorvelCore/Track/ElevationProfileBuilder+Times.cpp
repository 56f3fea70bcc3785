/*
 * Splits the time of a profile in several ways: a running clock for charts, phases of climb,
 * descent, flat and pause, time per slope category, and moving against stopped time. Entry k of a
 * mask stands for the step from point k to k + 1, so a mask is one shorter than its profile. The
 * phase and category functions take a pause mask, or make one, have the steps judged for motion,
 * and then add up step by step, leaving out those that lead into a new part. The last two
 * functions use neither mask nor parts and judge a step by itself.
 */
#include "CorvelCore/Track/ElevationProfileBuilder.h"

#include <algorithm>
#include <cmath>

#include "CorvelCore/Track/ElevationProfileSteps.h"

namespace corvel::ElevationProfileBuilder {

using ElevationProfileSteps::stepSeconds;

std::vector<double> chartSeconds(const ElevationProfile& profile)
{
    return chartSeconds(profile, std::span<const PauseInterval>{});
}

// Gives one value per point, or nothing when no time passes at all. Times 0, 10, 8, 20 give 0, 10,
// 10, 20; with a gap from 10 to 15 the last becomes 15.
std::vector<double> chartSeconds(const ElevationProfile& profile, std::span<const PauseInterval> gaps)
{
    // Seconds of [from, to] inside the gaps.
    const auto inGaps = [&gaps](double from, double to) {
        double inside = 0;
        // A gap outside the interval gives a negative overlap, which counts as 0. Gaps that
        // overlap one another are counted twice, hence the floor at 0 where the result is
        // subtracted.
        for (const PauseInterval& gap : gaps)
            inside += std::max(0.0, std::min(to, secondsSince1970(gap.end)) - std::max(from, secondsSince1970(gap.start)));
        return inside;
    };
    std::vector<double> seconds(profile.size(), 0.0);
    std::optional<double> previous; // the latest time met
    double elapsed = 0;
    for (std::size_t i = 0; i < profile.size(); ++i) {
        if (const auto& t = profile[i].timestamp) {
            const double now = secondsSince1970(*t);
            // A point without a time, or whose clock ran back, repeats the value before it. The
            // latest time is kept as the reference, so the stretch the clock repeats is not
            // counted again.
            if (!previous || now > *previous) {
                if (previous)
                    elapsed += gaps.empty() ? now - *previous : std::max(0.0, now - *previous - inGaps(*previous, now));
                previous = now;
            }
        }
        seconds[i] = elapsed;
    }
    if (!(elapsed > 0))
        return {};
    return seconds;
}

// The gap into a part runs from the last point before it to its first point. A part opening at 0
// has no point before it, and one without both times, or with no time between them, yields no gap.
std::vector<PauseInterval> partGaps(const ElevationProfile& profile, std::span<const std::size_t> profileParts)
{
    std::vector<PauseInterval> out;
    for (const std::size_t k : profileParts) {
        if (k == 0 || k >= profile.size())
            continue;
        const auto& before = profile[k - 1].timestamp;
        const auto& after = profile[k].timestamp;
        if (before && after && *after > *before)
            out.push_back({*before, *after});
    }
    return out;
}

std::vector<bool> chartPauseMask(std::vector<bool> mask, std::span<const std::size_t> profileParts)
{
    // A part opening at point 5 clears entry 4, the step that leads into it, so a break between
    // parts does not show as a pause. Testing k > 0 first keeps k - 1 from wrapping.
    for (const std::size_t k : profileParts)
        if (k > 0 && k - 1 < mask.size())
            mask[k - 1] = false;
    return mask;
}

namespace {

// A step slower than walking is no motion, as in the activity's figures.
constexpr double profileSlowestMotion = 0.5; // m/s

// Exact equality is meant: a held fix repeats the same numbers. A point lacking a coordinate
// matches nothing, itself included.
bool sameProfileFix(const ElevationProfilePoint& a, const ElevationProfilePoint& b)
{
    return a.latitude && b.latitude && a.longitude && b.longitude && *a.latitude == *b.latitude
        && *a.longitude == *b.longitude;
}

// The speed of the way from the first position within 2 s before point a to
// the last within 2 s after point b, as the figures judge a step's motion (a
// receiver's scatter between consecutive fixes is as much as a walker's step).
double wayAround(const ElevationProfile& profile, std::size_t a, std::size_t b)
{
    // Both points must have a time, which the caller checks. The walk outwards also stops after 16
    // points on a side, which bounds the work on dense recordings.
    constexpr double reach = 2.0;
    const double ta = secondsSince1970(*profile[a].timestamp);
    const double tb = secondsSince1970(*profile[b].timestamp);
    std::size_t from = a;
    while (from > 0 && a - from < 16 && profile[from - 1].timestamp
           && ta - secondsSince1970(*profile[from - 1].timestamp) <= reach)
        --from;
    std::size_t to = b;
    while (to + 1 < profile.size() && to - b < 16 && profile[to + 1].timestamp
           && secondsSince1970(*profile[to + 1].timestamp) - tb <= reach)
        ++to;
    // The distance is taken between the two ends, not summed over the steps, so scatter in between
    // does not add to it. With a fix each second the span is 5 s: 4 m gives 0.8 m/s, 2 m only 0.4.
    // No usable distance or span gives 0, which is no motion.
    const double span = secondsSince1970(*profile[to].timestamp) - secondsSince1970(*profile[from].timestamp);
    const auto way = pointDistance(profile, from, to);
    return way && span > 0 ? *way / span : 0.0;
}

// For each step, whether it is one of motion as the activity's figures count
// it: ground covered, by the way around it faster than walking. A fix held
// over several steps is one position whichever way it is read: the steps to
// and from it are judged alone, the hold by the way from the step before it to
// the step after when those count (neither paused, `mask`, nor into a part).
// Paused steps and the steps into parts are the callers' to leave out.
std::vector<bool> motionSteps(const ElevationProfile& profile, const std::vector<bool>& mask,
                              std::span<const std::size_t> profileParts)
{
    // The mask must have n - 1 entries, as it is read without a check; the callers compare the
    // sizes first.
    const std::size_t n = profile.size();
    std::vector<bool> motion(n > 0 ? n - 1 : 0, false);
    // Marks the steps that a held fix may borrow from its neighbours, below.
    std::vector<bool> counts(motion.size(), true);
    for (std::size_t k = 0; k < counts.size(); ++k)
        counts[k] = !mask[k] && profile[k].timestamp && profile[k + 1].timestamp;
    for (const std::size_t p : profileParts)
        if (p > 0 && p - 1 < counts.size())
            counts[p - 1] = false;
    const auto faster = [&](std::size_t a, std::size_t b, bool around) {
        const auto& ta = profile[a].timestamp;
        const auto& tb = profile[b].timestamp;
        if (!ta || !tb)
            return false;
        const double dt = secondsBetween(*ta, *tb);
        const double metres = profile[b].distanceFromStart - profile[a].distanceFromStart;
        // The profile must advance between the two points in either case; only the speed is
        // measured differently, by the way around for a single step and by the profile's own
        // distance for a hold.
        return dt > 0 && metres > 0 && (around ? wayAround(profile, a, b) : metres / dt) > profileSlowestMotion;
    };
    std::size_t k = 0;
    while (k + 1 < n) {
        std::size_t end = k;
        while (end + 1 < n && sameProfileFix(profile[k], profile[end + 1]))
            ++end;
        if (end == k) {
            motion[k] = faster(k, k + 1, true);
            ++k;
            continue;
        }
        // A hold covers no ground itself, so it is stretched by a step on each side where that
        // step counts. Points 3 to 5 held, one second apart, are judged from 2 to 6: 4 m in 4 s is
        // 1 m/s, so steps 3 and 4 are motion.
        const std::size_t from = k > 0 && counts[k - 1] ? k - 1 : k;
        const std::size_t to = end + 1 < n && counts[end] ? end + 1 : end;
        if (faster(from, to, false))
            std::fill(motion.begin() + static_cast<std::ptrdiff_t>(k), motion.begin() + static_cast<std::ptrdiff_t>(end),
                      true);
        // The step away from the hold is still to be judged, so the walk resumes at its last
        // point, not past it.
        k = end;
    }
    return motion;
}

} // namespace

PhaseDurations phaseDurations(const ElevationProfile& profile, double minPauseDuration, double radius,
                              double flatThreshold)
{
    return phaseDurations(profile, pauseMask(profile, minPauseDuration, radius), flatThreshold);
}

PhaseDurations phaseDurations(const ElevationProfile& profile, const std::vector<bool>& mask, double flatThreshold)
{
    return phaseDurations(profile, mask, flatThreshold, {});
}

PhaseDurations phaseDurations(const ElevationProfile& profile, const std::vector<bool>& mask, double flatThreshold,
                              std::span<const std::size_t> profileParts)
{
    PhaseDurations out;
    // A mask that does not fit the profile gives zero for all phases.
    if (profile.size() < 2 || mask.size() + 1 != profile.size())
        return out;
    const std::vector<bool> motion = motionSteps(profile, mask, profileParts);
    // Moves forward along with k, so the parts must be in ascending order; repeated entries do no
    // harm. A step into a part is left out entirely and does not count as pause either.
    auto part = profileParts.begin();
    for (std::size_t k = 0; k + 1 < profile.size(); ++k) {
        while (part != profileParts.end() && *part < k + 1)
            ++part;
        if (part != profileParts.end() && *part == k + 1)
            continue;
        const auto dt = stepSeconds(profile, k);
        if (!dt || !(*dt > 0))
            continue;
        const double slope = profile[k].slope;
        // A step too slow to be motion counts as pause even where the mask has none. The slope is
        // that of the step's first point, and a slope exactly at the threshold is flat.
        if (mask[k] || !motion[k])
            out.pause += *dt;
        else if (slope > flatThreshold)
            out.ascent += *dt;
        else if (slope < -flatThreshold)
            out.descent += *dt;
        else
            out.flat += *dt;
    }
    return out;
}

// Fits the phases to the activity's own moving time and duration, keeping their proportions.
// Ascent 30, descent 10 and flat 20 with 120 s moving are doubled to 60, 20 and 40; a duration of
// 150 s leaves 30 s of pause. The measured pause is not used.
PhaseDurations phasesOfFigures(const PhaseDurations& phases, double moving, double duration)
{
    PhaseDurations out;
    const double measured = phases.ascent + phases.descent + phases.flat;
    moving = std::max(0.0, moving);
    // Without any measured motion there are no proportions to follow, so the three stay 0 whatever
    // the moving time.
    if (measured > 0) {
        const double scale = moving / measured;
        out.ascent = phases.ascent * scale;
        out.descent = phases.descent * scale;
        // The flat time takes what the rounding leaves, so the three add up exactly.
        out.flat = std::max(0.0, moving - out.ascent - out.descent);
    }
    out.pause = std::max(0.0, duration - moving);
    return out;
}

SlopeCategoryTimes timeBySlopeCategory(const ElevationProfile& profile, const SlopeScale& scale,
                                       double minPauseDuration, double radius)
{
    return timeBySlopeCategory(profile, scale, pauseMask(profile, minPauseDuration, radius));
}

SlopeCategoryTimes timeBySlopeCategory(const ElevationProfile& profile, const SlopeScale& scale,
                                       const std::vector<bool>& mask)
{
    return timeBySlopeCategory(profile, scale, mask, {});
}

SlopeCategoryTimes timeBySlopeCategory(const ElevationProfile& profile, const SlopeScale& scale,
                                       const std::vector<bool>& mask, std::span<const std::size_t> profileParts)
{
    SlopeCategoryTimes out;
    if (profile.size() < 2 || mask.size() + 1 != profile.size())
        return out;
    const std::vector<bool> motion = motionSteps(profile, mask, profileParts);
    // The same walk over ascending parts as in phaseDurations, so both leave out the same steps
    // and agree on the paused time.
    auto part = profileParts.begin();
    for (std::size_t k = 0; k + 1 < profile.size(); ++k) {
        while (part != profileParts.end() && *part < k + 1)
            ++part;
        if (part != profileParts.end() && *part == k + 1)
            continue;
        const auto dt = stepSeconds(profile, k);
        if (!dt || !(*dt > 0))
            continue;
        if (mask[k] || !motion[k])
            out.pausedSeconds += *dt;
        else
            out.seconds[scale.category(profile[k].slope)] += *dt;
    }
    return out;
}

std::map<SlopeCategory, double> timeBySlopeCategoryIgnoringPauses(const ElevationProfile& profile,
                                                                   const SlopeScale& scale)
{
    std::map<SlopeCategory, double> out;
    for (std::size_t k = 0; k + 1 < profile.size(); ++k) {
        const auto dt = stepSeconds(profile, k);
        // With no mask to tell pauses, a step above 300 s is left out as a whole; one of exactly
        // 300 s counts. Only categories that received time appear in the map.
        if (dt && *dt > 0 && *dt <= 300)
            out[scale.category(profile[k].slope)] += *dt;
    }
    return out;
}

MovingAndStoppedTime movingAndStoppedTime(const ElevationProfile& profile)
{
    MovingAndStoppedTime out;
    for (std::size_t k = 0; k + 1 < profile.size(); ++k) {
        const auto dt = stepSeconds(profile, k);
        // Longer steps count neither as moving nor as stopped, so the two need not add up to the
        // recording's duration.
        if (!dt || !(*dt > 0 && *dt <= 300))
            continue;
        const double speed = (profile[k + 1].distanceFromStart - profile[k].distanceFromStart) / *dt;
        // Exactly 0.5 m/s is stopped: 5 m in 10 s is, 6 m is not. The step is judged without its
        // neighbours, so scatter can tip it either way and the result may differ from the phases.
        if (speed > 0.5)
            out.moving += *dt;
        else
            out.stopped += *dt;
    }
    return out;
}

} // namespace corvel::ElevationProfileBuilder
