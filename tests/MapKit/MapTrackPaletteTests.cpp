/*
 * Checks the colours given to map tracks, looked up by palette position and by activity type.
 * Expected values are written out as RGB triples, so a changed shade fails here even where the two
 * lookups still agree with each other. The last test walks a table that has to name each activity
 * type exactly once.
 */
#include "CorvelMapKit/MapTrackPalette.h"

#include <map>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

namespace corvel {
namespace {

using Rgb = std::tuple<int, int, int>;

// Drops alpha and the colour model, so equality here means equal 8-bit channels only; the type
// test checks the other two on its own.
Rgb rgb(const QColor& c) { return {c.red(), c.green(), c.blue()}; }

const Rgb paletteBlue{30, 136, 229}, red{229, 57, 53}, green{67, 160, 71}, orange{251, 140, 0};

TEST(MapTrackPalette, PaletteIndexWrapsBothWays)
{
    // The index is reduced modulo 4, with a result of 0 to 3 for negatives too: -5 gives 3,
    // orange. The largest int leaves 3, and the smallest is a multiple of 4, so it gives blue;
    // taking its absolute value would overflow.
    const std::vector<std::pair<int, Rgb>> cases{
        {0, paletteBlue}, {1, red}, {2, green}, {3, orange}, {4, paletteBlue}, {5, red},
        {-1, orange}, {-4, paletteBlue}, {-5, orange}, {-2, green}, {2147483647, orange}, {-2147483647 - 1, paletteBlue}};
    for (const auto& [index, expected] : cases)
        EXPECT_EQ(rgb(MapTrackPalette::paletteColor(index)), expected) << "index " << index;
    ASSERT_EQ(MapTrackPalette::palette().size(), 4u);
    // Both calls must yield the same object, so the palette is not rebuilt on each call.
    EXPECT_EQ(&MapTrackPalette::palette(), &MapTrackPalette::palette());
}

TEST(MapTrackPalette, PaletteColoursAreTypeColours)
{
    EXPECT_EQ(MapTrackPalette::paletteColor(0), MapTrackPalette::color(ActivityType::cyclingRoad));
    EXPECT_EQ(MapTrackPalette::paletteColor(1), MapTrackPalette::color(ActivityType::motorcycle));
    EXPECT_EQ(MapTrackPalette::paletteColor(2), MapTrackPalette::color(ActivityType::cyclingMTB));
    EXPECT_EQ(MapTrackPalette::paletteColor(3), MapTrackPalette::color(ActivityType::walking));
}

TEST(MapTrackPalette, EveryTypeHasItsGroupColour)
{
    using T = ActivityType;
    const std::vector<std::pair<Rgb, std::vector<T>>> groups{
        {{30, 136, 229}, {T::cyclingRoad, T::virtualRide}},
        {{67, 160, 71}, {T::cyclingMTB, T::cyclingGravel}},
        {{0, 137, 123}, {T::eBike, T::eMountainBike}},
        {{21, 101, 192}, {T::velomobile, T::handcycle}},
        {{229, 57, 53}, {T::motorcycle}},
        {{251, 140, 0}, {T::walking}},
        {{109, 76, 65}, {T::hiking}},
        {{239, 108, 0}, {T::running, T::trailRunning, T::virtualRun}},
        {{84, 110, 122}, {T::mountaineering}},
        {{0, 172, 193}, {T::skiingAlpine, T::canoeing, T::kayaking, T::standUpPaddling}},
        {{94, 53, 177}, {T::skiingNordic, T::wheelchair}},
        {{57, 73, 171}, {T::skiingTouring}},
        {{142, 36, 170}, {T::skiingFreeride}},
        {{126, 87, 194}, {T::rollerSki}},
        {{92, 107, 192}, {T::snowboard}},
        {{144, 164, 174}, {T::snowshoe}},
        {{171, 71, 188}, {T::iceSkate, T::inlineSkate, T::skateboard}},
        {{38, 198, 218}, {T::swimming}},
        {{156, 204, 101}, {T::rowing, T::virtualRow}},
        {{38, 166, 154}, {T::surfing, T::kitesurf, T::windsurf}},
        {{2, 119, 189}, {T::sailing}},
        {{244, 81, 30}, {T::climbing}},
        {{141, 110, 99},
         {T::strengthTraining, T::crossfit, T::elliptical, T::stairStepper, T::hiit, T::pilates, T::yoga,
          T::workout}},
        {{124, 179, 66}, {T::golf}},
        {{216, 27, 96},
         {T::badminton, T::tennis, T::tableTennis, T::pickleball, T::racquetball, T::squash, T::soccer}},
        {{158, 158, 158}, {T::other}},
    };
    std::set<T> seen;
    for (const auto& [expected, types] : groups)
        for (T t : types) {
            // A type entered in two groups fails here. With the size check after the loop, a type
            // added to the enum but left out of the table fails as well.
            EXPECT_TRUE(seen.insert(t).second) << rawValue(t) << " listed twice";
            const QColor c = MapTrackPalette::color(t);
            EXPECT_EQ(rgb(c), expected) << rawValue(t);
            EXPECT_EQ(c.alpha(), 255) << rawValue(t);
            // QColor equality compares the colour model too, so an HSV colour of the same shade
            // would not equal its RGB twin.
            EXPECT_EQ(c.spec(), QColor::Rgb) << rawValue(t);
        }
    EXPECT_EQ(seen.size(), allCases<ActivityType>().size());
}

} // namespace
} // namespace corvel
