/*
 * Checks how an activity type selects a speed scale and how that scale sorts speeds into coloured
 * classes. A scale is a rising list of bounds plus a unit; n bounds make n + 1 classes, and both
 * the class lookup and the legend labels are derived from that list. The raw values of the classes
 * are pinned as well, since they convert to and from integers.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "CorvelCore/Track/SpeedScale.h"

using namespace corvel;

TEST(SpeedScale, BoundsAndUnitsPerActivityType)
{
    const std::pair<ActivityType, std::vector<double>> cases[] = {
        {ActivityType::cyclingRoad, {12, 20, 28, 36}},   {ActivityType::eMountainBike, {8, 14, 20, 26}},
        {ActivityType::motorcycle, {40, 70, 100, 130}},  {ActivityType::snowshoe, {3, 4.5, 6, 7.5}},
        {ActivityType::virtualRun, {7, 9, 11, 13}},      {ActivityType::skiingFreeride, {15, 30, 45, 60}},
        {ActivityType::snowboard, {8, 16, 24, 32}},      {ActivityType::swimming, {10, 20, 30, 40}},
        {ActivityType::windsurf, {5, 10, 18, 25}},       {ActivityType::sailing, {3, 6, 10, 15}},
        {ActivityType::climbing, {10, 20, 30, 40}},      {ActivityType::other, {10, 20, 30, 40}},
    };
    for (const auto& [type, bounds] : cases) {
        const auto scale = SpeedScale::forActivityType(type);
        EXPECT_EQ(scale.bounds, bounds) << rawValue(type);
        EXPECT_EQ(scale.unitLabel, type == ActivityType::sailing ? "n\u0153uds" : "km/h") << rawValue(type);
    }
    // Runs over every activity type, so a newly added one must also have four bounds, hence five
    // classes, and must use km/h unless this test is changed.
    for (const ActivityType t : allCases<ActivityType>()) {
        EXPECT_EQ(SpeedScale::usesKnots(t), t == ActivityType::sailing);
        EXPECT_EQ(SpeedScale::forActivityType(t).categories().size(), 5u);
    }
    EXPECT_EQ(SpeedScale::unitLabelForActivityType(ActivityType::kitesurf), "km/h");
}

TEST(SpeedScale, AClassIncludesItsLowerBound)
{
    const SpeedScale standard = SpeedScale::forActivityType(ActivityType::other);
    // A speed equal to a bound belongs to the class above it: 9.99 is c1, 10 is c2. NaN compares
    // false with every bound and is expected in the top class.
    const std::pair<double, SpeedCategory> cases[] = {
        {0, SpeedCategory::c1},    {9.99, SpeedCategory::c1}, {10, SpeedCategory::c2}, {20, SpeedCategory::c3},
        {39.9, SpeedCategory::c4}, {40, SpeedCategory::c5},   {400, SpeedCategory::c5}, {NAN, SpeedCategory::c5},
    };
    for (const auto& [speed, expected] : cases)
        EXPECT_EQ(standard.category(speed), expected) << speed;

    // With only two bounds the top class is c3, so 12 must not reach c4 or c5, and the open-ended
    // "> 10" label moves down to c3 too.
    const SpeedScale two{{5, 10}, "km/h"};
    EXPECT_EQ(two.category(12), SpeedCategory::c3);
    EXPECT_EQ(two.categories(), (std::vector<SpeedCategory>{SpeedCategory::c1, SpeedCategory::c2, SpeedCategory::c3}));
    EXPECT_EQ(two.label(SpeedCategory::c3), "> 10 km/h");
}

TEST(SpeedScale, LabelsAndBoundTexts)
{
    // Collects the labels in class order, the way a legend would list them.
    auto labels = [](ActivityType t) {
        const auto scale = SpeedScale::forActivityType(t);
        std::vector<std::string> out;
        for (const auto c : scale.categories())
            out.push_back(scale.label(c));
        return out;
    };
    EXPECT_EQ(labels(ActivityType::other),
              (std::vector<std::string>{"< 10 km/h", "10\u201320 km/h", "20\u201330 km/h", "30\u201340 km/h",
                                        "> 40 km/h"}));
    EXPECT_EQ(labels(ActivityType::walking),
              (std::vector<std::string>{"< 3 km/h", "3\u20134.5 km/h", "4.5\u20136 km/h", "6\u20137.5 km/h",
                                        "> 7.5 km/h"}));
    EXPECT_EQ(labels(ActivityType::sailing),
              (std::vector<std::string>{"< 3 n\u0153uds", "3\u20136 n\u0153uds", "6\u201310 n\u0153uds",
                                        "10\u201315 n\u0153uds", "> 15 n\u0153uds"}));
    // At most one decimal is written, and a whole number loses it. 0.25 is exact in binary, so it
    // is a true tie and goes to the even digit, giving 0.2 and not 0.3.
    EXPECT_EQ(SpeedScale::formatBound(4.5), "4.5");
    EXPECT_EQ(SpeedScale::formatBound(6.0), "6");
    EXPECT_EQ(SpeedScale::formatBound(0.25), "0.2");
}

TEST(SpeedCategory, RawValuesAndColours)
{
    EXPECT_EQ(speedCategoryFromRawValue(0), SpeedCategory::c1);
    EXPECT_EQ(speedCategoryFromRawValue(4), SpeedCategory::c5);
    // Integers outside 0 to 4 give no class instead of being clamped to the nearest one.
    EXPECT_FALSE(speedCategoryFromRawValue(5));
    EXPECT_FALSE(speedCategoryFromRawValue(-1));
    ASSERT_EQ(allSpeedCategories().size(), 5u);
    // The list position must equal the raw value, so reordering the classes breaks this.
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(rawValue(allSpeedCategories()[static_cast<std::size_t>(k)]), k);
    EXPECT_EQ(colorComponents(SpeedCategory::c3), (ColorComponents{0.92, 0.70, 0.03}));
    EXPECT_EQ(colorComponents(SpeedCategory::c5), (ColorComponents{0.94, 0.27, 0.27}));
}
