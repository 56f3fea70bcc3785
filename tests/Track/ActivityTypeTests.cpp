/*
 * Pins down the fixed vocabulary of activity types: stored keys, display names, slugs, categories,
 * Strava names and the grouped, sorted listing. Keys are checked in both directions, by round trip
 * over all cases and by a table of near misses. Totals over all cases then guard columns that are
 * not spelled out row by row, and the last test checks category order and the name order inside
 * two groups.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "CorvelCore/Track/ActivityType.h"

using namespace corvel;

TEST(ActivityType, StoredKeysAreExactAndUnique)
{
    EXPECT_EQ(allCases<ActivityType>().size(), 54u);
    std::set<std::string_view> keys;
    for (auto t : allCases<ActivityType>()) {
        EXPECT_EQ(fromRawValue<ActivityType>(rawValue(t)), t);
        keys.insert(rawValue(t));
    }
    // A set drops duplicates, so 54 entries from 54 types means no two types share a key.
    EXPECT_EQ(keys.size(), 54u);

    // Lookup is exact: another case, a leading space or the enumerator's own name gives nullopt.
    // Keys cannot be derived from enumerator names either, as "sup" for standUpPaddling shows.
    const struct { const char* key; std::optional<ActivityType> type; } cases[] = {
        {"cycling.road", ActivityType::cyclingRoad}, {"Cycling.road", std::nullopt},
        {" cycling.road", std::nullopt}, {"cyclingRoad", std::nullopt},
        {"sup", ActivityType::standUpPaddling}, {"strength", ActivityType::strengthTraining},
        {"ebike.mtb", ActivityType::eMountainBike}, {"cycling.virtual", ActivityType::virtualRide},
        {"trail_running", ActivityType::trailRunning}, {"other", ActivityType::other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fromRawValue<ActivityType>(c.key), c.type) << c.key;

    EXPECT_EQ(rawValue(ActivityOrigin::manualImport), "manual_import");
    EXPECT_EQ(fromRawValue<ActivityOrigin>("strava"), ActivityOrigin::strava);
    EXPECT_EQ(fromRawValue<ActivityOrigin>("manualImport"), std::nullopt);
    EXPECT_EQ(fromRawValue<SourceFileFormat>("tcx"), SourceFileFormat::tcx);
    EXPECT_EQ(fromRawValue<SourceFileFormat>("GPX"), std::nullopt);
    EXPECT_EQ(fromRawValue<ActivityCategory>("walkingRunning"), ActivityCategory::walkingRunning);
    EXPECT_EQ(nlohmann::json(std::string(rawValue(ActivityOrigin::manualImport))).dump(), "\"manual_import\"");
}

TEST(ActivityType, VocabularyColumns)
{
    EXPECT_EQ(displayName(ActivityType::cyclingMTB), "VTT");
    // Touring has a slug of its own and an empty sub-slug, while freeride shares "ski" and is told
    // apart by its sub-slug.
    EXPECT_EQ(activitySlug(ActivityType::skiingTouring), "ski-rando");
    EXPECT_EQ(subActivitySlug(ActivityType::skiingTouring), "");
    EXPECT_EQ(activitySlug(ActivityType::skiingFreeride), "ski");
    EXPECT_EQ(subActivitySlug(ActivityType::skiingFreeride), "freerando");
    EXPECT_EQ(category(ActivityType::climbing), ActivityCategory::mountain);
    EXPECT_EQ(category(ActivityType::wheelchair), ActivityCategory::ballRacket);
    // The second code point, U+FE0F, asks for the colour emoji form and is part of the expected
    // string.
    EXPECT_EQ(emoji(ActivityType::motorcycle), "\U0001F3CD\U0000FE0F");
    EXPECT_EQ(symbolName(ActivityType::other), "questionmark.circle");
    EXPECT_EQ(displayName(ActivityCategory::walkingRunning), "Marche & course");

    // Each bool adds 0 or 1, so changing one type's entry in a column shifts that column's total.
    int withSub = 0, withoutStrava = 0, notDistance = 0, snow = 0;
    for (auto t : allCases<ActivityType>()) {
        withSub += !subActivitySlug(t).empty();
        withoutStrava += !stravaSportType(t).has_value();
        notDistance += !isDistanceBased(t);
        snow += isSnowActivity(t);
    }
    EXPECT_EQ(withSub, 6);
    EXPECT_EQ(withoutStrava, 4);
    EXPECT_EQ(notDistance, 15);
    EXPECT_EQ(snow, 6);
    EXPECT_FALSE(isSnowActivity(ActivityType::rollerSki));
    EXPECT_TRUE(isDistanceBased(ActivityType::golf));
}

TEST(ActivityType, StravaSportTypes)
{
    EXPECT_EQ(activityTypeFromStravaSportType("Ride"), ActivityType::cyclingRoad);
    EXPECT_EQ(activityTypeFromStravaSportType("ride"), std::nullopt);
    EXPECT_EQ(activityTypeFromStravaSportType("WeightTraining"), ActivityType::strengthTraining);
    EXPECT_EQ(activityTypeFromStravaSportType("Sail"), ActivityType::sailing);
    EXPECT_EQ(activityTypeFromStravaSportType(""), std::nullopt);
}

TEST(ActivityType, GroupsSortByFrenchNameUnderTheLocale)
{
    const auto groups = groupedByCategory();
    // ASSERT stops the test on a wrong count, before the loop uses group positions as indexes into
    // the category list.
    ASSERT_EQ(groups.size(), 10u);
    for (std::size_t i = 0; i < groups.size(); ++i)
        EXPECT_EQ(groups[i].first, allCases<ActivityCategory>()[i]);

    // Returns the display names in the order the group holds them, without sorting, or an empty
    // list if the category is absent. The result holds views, so the names must outlive the call.
    auto names = [&](ActivityCategory c) {
        std::vector<std::string_view> out;
        for (const auto& [cat, types] : groups)
            if (cat == c)
                for (auto t : types)
                    out.push_back(displayName(t));
        return out;
    };
    // Byte order would give this same list; the cycling one below is what needs the locale. There
    // a space also ranks before a letter, which puts "Vélo virtuel" ahead of "Vélomobile".
    EXPECT_EQ(names(ActivityCategory::water),
              (std::vector<std::string_view>{"Aviron", "Aviron virtuel", "Canoë", "Kayak", "Kitesurf", "Natation",
                                             "Stand up paddle", "Surf", "Voile", "Windsurf"}));
    // A byte order would put "VTT" before the "Vélo…" names.
    EXPECT_EQ(names(ActivityCategory::cycling),
              (std::vector<std::string_view>{"Gravel", "Handbike", "Vélo électrique", "Vélo route", "Vélo virtuel",
                                             "Vélomobile", "VTT", "VTT électrique"}));
}
