#include "CorvelCore/Track/ActivityStatsCalculator+Rules.h"

#include <algorithm>

#include "CorvelCore/Track/PlausibleSpeeds.h"

namespace corvel::ActivityStatsCalculator::rules {

// A distance the device measured that the GPS path misses by this factor
// either way is the sounder one, with the time its timer ran: positions that
// zigzag in the water, or a receiver that lost the sky.
constexpr double grossDisagreement = 1.5;
constexpr double pathRounding = 0.01;
constexpr double groundShare = 0.1;

// The device's totals describe the recording its points make when its timer
// ran at least most of their moving time and the points last no longer than
// its session did (its elapsed time), or, where it gives no elapsed time (a
// TCX file's laps), when its timer ran at most about their duration. Laps or
// sessions far shorter, or far longer than the points (a lap counted over
// days, points of another outing), are another count, and the points hold.
bool describesThePoints(const DeviceTotals& device, const ActivityStats& points)
{
    if (!device.timer || !(*device.timer > 0) || *device.timer < 0.8 * points.movingDuration - 60)
        return false;
    if (device.elapsed && *device.elapsed > 0)
        return points.duration <= 1.1 * *device.elapsed + 60;
    return *device.timer <= 1.1 * points.duration + 60;
}

// Where the device's own count of the same recording is sounder than the
// points: its elapsed time holds from the start it recorded, before any
// position came, its timer bounds the moving time (it stopped at every stop
// it saw), its climb is that of its own altimeter, a maximum above its own top
// speed is one its speeds contradict, and a swim's positions, or a path far from
// what it measured, leave the distance to it, with the time its timer ran and
// its speeds, which the positions' steps cannot tell either; never speeds the
// activity cannot reach.
void withDevice(ActivityStats& s, const DeviceTotals& device, const FigureRule& rule, std::optional<double> ground)
{
    if (!describesThePoints(device, s)) {
        // A count that is only a top speed (what a piece or an edit of the
        // recording keeps of it) bounds the points' maximum all the same.
        if (!device.timer && !device.elapsed && !device.distance && device.maxSpeed && *device.maxSpeed > 0)
            s.maxSpeed = std::min(s.maxSpeed, *device.maxSpeed);
        return;
    }
    if (device.elapsed && *device.elapsed > s.duration)
        s.duration = *device.elapsed;
    if (s.movingDuration > *device.timer) {
        const double metres = s.avgSpeed * s.movingDuration;
        s.movingDuration = *device.timer;
        s.avgSpeed = metres / s.movingDuration;
    }
    if (device.ascent && device.descent) {
        s.elevationGain = *device.ascent;
        s.elevationLoss = *device.descent;
    }
    if (device.maxSpeed && *device.maxSpeed > 0 && s.maxSpeed > *device.maxSpeed)
        s.maxSpeed = *device.maxSpeed;
    if (!device.distance || !(*device.distance > 0))
        return;
    const double measured = *device.distance;
    const bool apart = s.distance > measured * grossDisagreement || measured > s.distance * grossDisagreement;
    if (!device.swim && !apart) {
        // Nearer, the device's own reading of the same fixes (filtered as it
        // took them) is the ground its owner saw where the points cannot tell
        // it wrong: no longer than every step of them (their scatter only
        // lengthens a path, so a count beyond it is another sensor's error),
        // and no shorter than their ground without scatter (`ground`, as of
        // positions alone) by more than a tenth. The moving time stands, the
        // average follows the ground.
        // A simplification's line is shorter than the path its source's
        // points made, which the count is held to then.
        const double path = std::max(s.distance, device.path.value_or(0));
        if (ground && s.distance > 0 && s.movingDuration > 0 && measured <= path * (1 + pathRounding)
            && measured >= *ground * (1 - groundShare)
            && measured / s.movingDuration <= PlausibleSpeeds::topSpeed(rule.type)) {
            s.avgSpeed *= measured / s.distance;
            s.distance = measured;
        }
        return;
    }
    ActivityStats totals = s;
    totals.distance = measured;
    totals.movingDuration = std::min(*device.timer, s.duration);
    if (totals.movingDuration > 0)
        totals.avgSpeed = measured / totals.movingDuration;
    // The steps that measure the maximum are the positions' the device
    // proved wrong: its own maximum, or none above its average. Its maximum is
    // judged alone: a wrist's artefact above what the activity reaches (an arm
    // out of the water) leaves its distance, elapsed time and timer standing.
    const double deviceMax = device.maxSpeed.value_or(0);
    totals.maxSpeed =
        PlausibleSpeeds::isPlausible(totals.avgSpeed, deviceMax, rule.type) ? std::max(deviceMax, totals.avgSpeed)
                                                                             : totals.avgSpeed;
    if (PlausibleSpeeds::isPlausible(totals.avgSpeed, totals.maxSpeed, rule.type))
        s = totals;
}

} // namespace corvel::ActivityStatsCalculator::rules
