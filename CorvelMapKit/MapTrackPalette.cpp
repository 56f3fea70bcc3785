/*
 * Gives a track its colour in two independent ways: by activity type, through a switch in which
 * related types share one case, or by a number that picks from a fixed set of four. The number
 * wraps round, so tracks can be counted up without regard to how many colours there are. The only
 * state is the colour array, constant once built.
 */
#include "CorvelMapKit/MapTrackPalette.h"

namespace corvel::MapTrackPalette {

QColor color(ActivityType type) noexcept
{
    using T = ActivityType;
    // There is no default case, so a compiler that warns of unhandled enumerators can point out a
    // new type that has no colour yet.
    switch (type) {
    case T::cyclingRoad: case T::virtualRide: return QColor(30, 136, 229);
    case T::cyclingMTB: case T::cyclingGravel: return QColor(67, 160, 71);
    case T::eBike: case T::eMountainBike: return QColor(0, 137, 123);
    case T::velomobile: case T::handcycle: return QColor(21, 101, 192);
    case T::motorcycle: return QColor(229, 57, 53);
    case T::walking: return QColor(251, 140, 0);
    case T::hiking: return QColor(109, 76, 65);
    case T::running: case T::trailRunning: case T::virtualRun: return QColor(239, 108, 0);
    case T::mountaineering: return QColor(84, 110, 122);
    case T::skiingAlpine: case T::canoeing: case T::kayaking: case T::standUpPaddling:
        return QColor(0, 172, 193);
    case T::skiingNordic: case T::wheelchair: return QColor(94, 53, 177);
    case T::skiingTouring: return QColor(57, 73, 171);
    case T::skiingFreeride: return QColor(142, 36, 170);
    case T::rollerSki: return QColor(126, 87, 194);
    case T::snowboard: return QColor(92, 107, 192);
    case T::snowshoe: return QColor(144, 164, 174);
    case T::iceSkate: case T::inlineSkate: case T::skateboard: return QColor(171, 71, 188);
    case T::swimming: return QColor(38, 198, 218);
    case T::rowing: case T::virtualRow: return QColor(156, 204, 101);
    case T::surfing: case T::kitesurf: case T::windsurf: return QColor(38, 166, 154);
    case T::sailing: return QColor(2, 119, 189);
    case T::climbing: return QColor(244, 81, 30);
    case T::strengthTraining: case T::crossfit: case T::elliptical: case T::stairStepper:
    case T::hiit: case T::pilates: case T::yoga: case T::workout:
        return QColor(141, 110, 99);
    case T::golf: return QColor(124, 179, 66);
    case T::badminton: case T::tennis: case T::tableTennis: case T::pickleball:
    case T::racquetball: case T::squash: case T::soccer:
        return QColor(216, 27, 96);
    case T::other: return QColor(158, 158, 158);
    }
    // Reached only by a value that matches no case; it gets the same grey as other.
    return QColor(158, 158, 158);
}

const std::array<QColor, 4>& palette() noexcept
{
    // A function-local static: built once, thread-safely, on first use.
    static const std::array<QColor, 4> colours{QColor(30, 136, 229), QColor(229, 57, 53),
                                               QColor(67, 160, 71), QColor(251, 140, 0)};
    return colours;
}

QColor paletteColor(int index) noexcept
{
    // The remainder takes the sign of the dividend, so index % 4 lies in -3 … 3; adding 4 and
    // reducing again brings it to 0 … 3. For -5: -1, then 3, then 3 (orange); for 6: 2, then 6,
    // then 2 (green).
    const auto i = static_cast<std::size_t>(((index % 4) + 4) % 4);
    return palette()[i];
}

} // namespace corvel::MapTrackPalette
