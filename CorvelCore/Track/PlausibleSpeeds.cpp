#include "CorvelCore/Track/PlausibleSpeeds.h"

#include <cmath>

namespace corvel::PlausibleSpeeds {

namespace {

constexpr double kmh = 1 / 3.6;

} // namespace

double topSpeed(ActivityType type) noexcept
{
    using T = ActivityType;
    switch (type) {
    // A descent on a bicycle stays under 130 km/h; a velomobile's flat run too.
    case T::cyclingRoad: case T::cyclingMTB: case T::cyclingGravel: case T::eBike: case T::eMountainBike:
    case T::virtualRide: case T::velomobile: case T::handcycle: case T::wheelchair:
        return 130 * kmh;
    case T::walking: case T::hiking: case T::mountaineering: case T::snowshoe:
        return 30 * kmh;
    // A sprinter's top speed is under 45 km/h.
    case T::running: case T::trailRunning: case T::virtualRun:
        return 45 * kmh;
    case T::skiingAlpine: case T::skiingFreeride: case T::snowboard:
        return 160 * kmh;
    case T::skiingNordic: case T::skiingTouring: case T::rollerSki:
        return 90 * kmh;
    case T::iceSkate: case T::inlineSkate: case T::skateboard:
        return 100 * kmh;
    // The fastest swimmers stay under 9 km/h; rowing and paddling under 30.
    case T::swimming:
        return 12 * kmh;
    case T::rowing: case T::virtualRow: case T::canoeing: case T::kayaking: case T::standUpPaddling:
        return 30 * kmh;
    case T::surfing: case T::kitesurf: case T::windsurf: case T::sailing:
        return 120 * kmh;
    case T::climbing: case T::strengthTraining: case T::crossfit: case T::elliptical: case T::stairStepper:
    case T::hiit: case T::pilates: case T::yoga: case T::workout: case T::badminton: case T::tennis:
    case T::tableTennis: case T::pickleball: case T::racquetball: case T::squash: case T::soccer:
        return 45 * kmh;
    // A golf cart; a motorcycle or anything else stays under 360 km/h.
    case T::golf:
        return 45 * kmh;
    case T::motorcycle: case T::other:
        break;
    }
    return fastestSpeed;
}

bool isPlausible(double avgSpeed, double maxSpeed, ActivityType type) noexcept
{
    const double top = topSpeed(type);
    const auto fits = [top](double speed) { return std::isfinite(speed) && speed >= 0 && speed <= top; };
    return fits(avgSpeed) && fits(maxSpeed);
}

ActivityType fittingType(double avgSpeed, double maxSpeed) noexcept
{
    // The fastest average each keeps over an outing, beside the top speed it reaches.
    struct Fit {
        ActivityType type;
        double average;
    };
    constexpr Fit fits[] = {
        {ActivityType::walking, 7 * kmh},
        {ActivityType::running, 25 * kmh},
        {ActivityType::cyclingRoad, 60 * kmh},
    };
    for (const Fit& f : fits)
        if (avgSpeed <= f.average && isPlausible(avgSpeed, maxSpeed, f.type))
            return f.type;
    return ActivityType::motorcycle;
}

} // namespace corvel::PlausibleSpeeds
