/*
 * Holds the fixed facts about activity types and categories in constant tables and answers every
 * lookup from them. Going from an enumerator to its data is a direct index by the enumeration's
 * value, which is why row order matters; going from a stored key or a Strava sport type back to an
 * enumerator is a linear search that returns nothing when no row matches. Origins and file formats
 * are few enough to do without a table, and their reverse lookup runs through rawValue instead.
 * The tables are built at compile time and never change, so no call depends on an earlier one.
 */
#include "CorvelCore/Track/ActivityType.h"

#include <algorithm>
#include <array>

#include "CorvelCore/Platform/Text.h"

namespace corvel {

namespace {

// Everything known about one type. The text members are views of string literals, so the views
// handed out by the functions below stay valid for the whole run of the program.
struct TypeRow {
    ActivityType type;
    std::string_view key;
    std::string_view name;
    ActivityCategory category;
    std::string_view activitySlug;
    // Empty where the type has no second word; subActivitySlug passes that empty text on
    // unchanged.
    std::string_view subActivitySlug;
    std::string_view stravaSportType; // empty: none
    std::string_view symbol;
    std::string_view emoji;
};

// One row per type, in declaration order (the order of allCases).
constexpr TypeRow typeRows[] = {
    {ActivityType::cyclingRoad, "cycling.road", "Vélo route", ActivityCategory::cycling, "velo", "route", "Ride", "bicycle", "\U0001F6B4"},
    {ActivityType::cyclingMTB, "cycling.mtb", "VTT", ActivityCategory::cycling, "velo", "vtt", "MountainBikeRide", "bicycle.circle", "\U0001F6B5"},
    {ActivityType::cyclingGravel, "cycling.gravel", "Gravel", ActivityCategory::cycling, "velo", "gravel", "GravelRide", "bicycle", "\U0001F6B4"},
    {ActivityType::eBike, "ebike", "Vélo électrique", ActivityCategory::cycling, "velo-elec", "", "EBikeRide", "bicycle.circle.fill", "\U0001F6B4"},
    {ActivityType::eMountainBike, "ebike.mtb", "VTT électrique", ActivityCategory::cycling, "velo-elec", "", "EMountainBikeRide", "bicycle.circle.fill", "\U0001F6B5"},
    {ActivityType::virtualRide, "cycling.virtual", "Vélo virtuel", ActivityCategory::cycling, "velo", "", "VirtualRide", "bicycle", "\U0001F6B4"},
    {ActivityType::velomobile, "velomobile", "Vélomobile", ActivityCategory::cycling, "velomobile", "", "Velomobile", "bicycle", "\U0001F6B4"},
    {ActivityType::handcycle, "handcycle", "Handbike", ActivityCategory::cycling, "handbike", "", "Handcycle", "figure.roll", "\U0001F9BD"},
    {ActivityType::motorcycle, "motorcycle", "Moto", ActivityCategory::motorcycle, "moto", "", "", "motorcycle", "\U0001F3CD\U0000FE0F"},
    {ActivityType::walking, "walking", "Marche", ActivityCategory::walkingRunning, "marche", "", "Walk", "figure.walk", "\U0001F6B6"},
    {ActivityType::hiking, "hiking", "Randonnée", ActivityCategory::walkingRunning, "rando", "", "Hike", "figure.hiking", "\U0001F97E"},
    {ActivityType::running, "running", "Course à pied", ActivityCategory::walkingRunning, "course", "", "Run", "figure.run", "\U0001F3C3"},
    {ActivityType::trailRunning, "trail_running", "Trail", ActivityCategory::walkingRunning, "course", "", "TrailRun", "figure.run.square.stack", "\U0001F3C3"},
    {ActivityType::virtualRun, "virtual_run", "Course virtuelle", ActivityCategory::walkingRunning, "course", "", "VirtualRun", "figure.run", "\U0001F3C3"},
    {ActivityType::mountaineering, "mountaineering", "Alpinisme", ActivityCategory::mountain, "alpinisme", "", "", "mountain.2.fill", "\U0001F97E"},
    {ActivityType::skiingAlpine, "skiing.alpine", "Ski alpin", ActivityCategory::snow, "ski", "alpin", "AlpineSki", "figure.skiing.downhill", "\U000026F7\U0000FE0F"},
    {ActivityType::skiingNordic, "skiing.nordic", "Ski nordique", ActivityCategory::snow, "ski", "nordique", "NordicSki", "figure.skiing.crosscountry", "\U0001F3BF"},
    {ActivityType::skiingTouring, "skiing.touring", "Ski de randonnée", ActivityCategory::snow, "ski-rando", "", "BackcountrySki", "mountain.2", "\U0001F3BF"},
    {ActivityType::skiingFreeride, "skiing.freeride", "Ski freeride", ActivityCategory::snow, "ski", "freerando", "", "snowflake", "\U000026F7\U0000FE0F"},
    {ActivityType::rollerSki, "roller_ski", "Ski à roulettes", ActivityCategory::snow, "ski", "", "RollerSki", "figure.skiing.crosscountry", "\U0001F3BF"},
    {ActivityType::snowboard, "snowboard", "Snowboard", ActivityCategory::snow, "snowboard", "", "Snowboard", "figure.snowboarding", "\U0001F3C2"},
    {ActivityType::snowshoe, "snowshoe", "Raquettes", ActivityCategory::snow, "raquettes", "", "Snowshoe", "snow", "\U0001F97E"},
    {ActivityType::iceSkate, "ice_skate", "Patin à glace", ActivityCategory::skating, "patinage", "", "IceSkate", "figure.ice.skating", "\U000026F8\U0000FE0F"},
    {ActivityType::inlineSkate, "inline_skate", "Roller", ActivityCategory::skating, "roller", "", "InlineSkate", "figure.roll", "\U0001F6F9"},
    {ActivityType::skateboard, "skateboard", "Skateboard", ActivityCategory::skating, "skate", "", "Skateboard", "skateboard", "\U0001F6F9"},
    {ActivityType::swimming, "swimming", "Natation", ActivityCategory::water, "natation", "", "Swim", "figure.pool.swim", "\U0001F3CA"},
    {ActivityType::rowing, "rowing", "Aviron", ActivityCategory::water, "aviron", "", "Rowing", "figure.rower", "\U0001F6A3"},
    {ActivityType::virtualRow, "virtual_row", "Aviron virtuel", ActivityCategory::water, "aviron", "", "VirtualRow", "figure.rower", "\U0001F6A3"},
    {ActivityType::canoeing, "canoeing", "Canoë", ActivityCategory::water, "canoe", "", "Canoeing", "figure.outdoor.rowing", "\U0001F6A3"},
    {ActivityType::kayaking, "kayaking", "Kayak", ActivityCategory::water, "kayak", "", "Kayaking", "figure.outdoor.rowing", "\U0001F6A3"},
    {ActivityType::standUpPaddling, "sup", "Stand up paddle", ActivityCategory::water, "sup", "", "StandUpPaddling", "figure.surfing", "\U0001F3C4"},
    {ActivityType::surfing, "surfing", "Surf", ActivityCategory::water, "surf", "", "Surfing", "figure.surfing", "\U0001F3C4"},
    {ActivityType::kitesurf, "kitesurf", "Kitesurf", ActivityCategory::water, "kitesurf", "", "Kitesurf", "wind", "\U000026F5"},
    {ActivityType::windsurf, "windsurf", "Windsurf", ActivityCategory::water, "windsurf", "", "Windsurf", "wind", "\U000026F5"},
    {ActivityType::sailing, "sailing", "Voile", ActivityCategory::water, "voile", "", "Sail", "sailboat", "\U000026F5"},
    {ActivityType::climbing, "climbing", "Escalade", ActivityCategory::mountain, "escalade", "", "RockClimbing", "figure.climbing", "\U0001F9D7"},
    {ActivityType::strengthTraining, "strength", "Musculation", ActivityCategory::fitness, "muscu", "", "WeightTraining", "dumbbell", "\U0001F3CB\U0000FE0F"},
    {ActivityType::crossfit, "crossfit", "Crossfit", ActivityCategory::fitness, "crossfit", "", "Crossfit", "figure.highintensity.intervaltraining", "\U0001F4AA"},
    {ActivityType::elliptical, "elliptical", "Elliptique", ActivityCategory::fitness, "elliptique", "", "Elliptical", "figure.elliptical", "\U0001F4AA"},
    {ActivityType::stairStepper, "stair_stepper", "Stepper", ActivityCategory::fitness, "stepper", "", "StairStepper", "figure.stairs", "\U0001F4AA"},
    {ActivityType::hiit, "hiit", "HIIT", ActivityCategory::fitness, "hiit", "", "HighIntensityIntervalTraining", "figure.highintensity.intervaltraining", "\U0001F4AA"},
    {ActivityType::pilates, "pilates", "Pilates", ActivityCategory::fitness, "pilates", "", "Pilates", "figure.pilates", "\U0001F9D8"},
    {ActivityType::yoga, "yoga", "Yoga", ActivityCategory::fitness, "yoga", "", "Yoga", "figure.yoga", "\U0001F9D8"},
    {ActivityType::workout, "workout", "Séance", ActivityCategory::fitness, "seance", "", "Workout", "figure.mixed.cardio", "\U0001F4AA"},
    {ActivityType::golf, "golf", "Golf", ActivityCategory::ballRacket, "golf", "", "Golf", "figure.golf", "\U000026F3"},
    {ActivityType::wheelchair, "wheelchair", "Fauteuil roulant", ActivityCategory::ballRacket, "fauteuil", "", "Wheelchair", "figure.roll", "\U0001F9BD"},
    {ActivityType::badminton, "badminton", "Badminton", ActivityCategory::ballRacket, "badminton", "", "Badminton", "figure.badminton", "\U0001F3F8"},
    {ActivityType::tennis, "tennis", "Tennis", ActivityCategory::ballRacket, "tennis", "", "Tennis", "figure.tennis", "\U0001F3BE"},
    {ActivityType::tableTennis, "table_tennis", "Tennis de table", ActivityCategory::ballRacket, "tennis-table", "", "TableTennis", "figure.table.tennis", "\U0001F3BE"},
    {ActivityType::pickleball, "pickleball", "Pickleball", ActivityCategory::ballRacket, "pickleball", "", "Pickleball", "figure.pickleball", "\U0001F3BE"},
    {ActivityType::racquetball, "racquetball", "Racquetball", ActivityCategory::ballRacket, "racquetball", "", "Racquetball", "figure.racquetball", "\U0001F3BE"},
    {ActivityType::squash, "squash", "Squash", ActivityCategory::ballRacket, "squash", "", "Squash", "figure.squash", "\U0001F3BE"},
    {ActivityType::soccer, "soccer", "Football", ActivityCategory::ballRacket, "foot", "", "Soccer", "figure.soccer", "\U000026BD"},
    {ActivityType::other, "other", "Autre", ActivityCategory::other, "autre", "", "", "questionmark.circle", "\U0001F4CD"},
};
// The count is repeated in makeAllTypes, so adding a type means changing both numbers as well as
// the enumeration and the table.
static_assert(std::size(typeRows) == 54);

// Copies the type column into an array of its own, because allCases returns a span and a span
// needs the enumerators next to each other in memory, not spread over the rows.
constexpr std::array<ActivityType, 54> makeAllTypes()
{
    std::array<ActivityType, 54> a{};
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = typeRows[i].type;
    return a;
}
constexpr auto allTypes = makeAllTypes();

// Checks that row i holds the enumerator whose value is i. For example, mountaineering has the
// value 14 and must therefore be the fifteenth row. A type inserted in the enumeration but placed
// elsewhere in the table stops the build here instead of giving every later type its neighbour's
// data.
constexpr bool rowsFollowDeclarationOrder()
{
    for (std::size_t i = 0; i < std::size(typeRows); ++i)
        if (static_cast<std::size_t>(typeRows[i].type) != i)
            return false;
    return true;
}
static_assert(rowsFollowDeclarationOrder(), "rows are looked up by the enumeration's value");

// Direct index without a range check. The argument must be a declared enumerator; a number cast to
// ActivityType from outside 0 to 53 would read past the table.
const TypeRow& row(ActivityType t) noexcept
{
    return typeRows[static_cast<std::size_t>(t)];
}

struct CategoryRow {
    ActivityCategory category;
    std::string_view key;
    std::string_view name;
};

// Indexed by the enumeration's value in rawValue and displayName, so the rows have to keep the
// order of ActivityCategory, from cycling at 0 to other at 9. Keep both in step by hand when a
// category is added or moved.
constexpr CategoryRow categoryRows[] = {
    {ActivityCategory::cycling, "cycling", "Vélo"},
    {ActivityCategory::motorcycle, "motorcycle", "Moto"},
    {ActivityCategory::walkingRunning, "walkingRunning", "Marche & course"},
    {ActivityCategory::mountain, "mountain", "Montagne"},
    {ActivityCategory::snow, "snow", "Ski & neige"},
    {ActivityCategory::skating, "skating", "Glisse & roule"},
    {ActivityCategory::water, "water", "Nautique"},
    {ActivityCategory::fitness, "fitness", "Salle & fitness"},
    {ActivityCategory::ballRacket, "ballRacket", "Sports & raquettes"},
    {ActivityCategory::other, "other", "Autre"},
};

// The order here is also the order of the groups that groupedByCategory returns.
constexpr ActivityCategory allCategories[] = {
    ActivityCategory::cycling, ActivityCategory::motorcycle, ActivityCategory::walkingRunning,
    ActivityCategory::mountain, ActivityCategory::snow, ActivityCategory::skating, ActivityCategory::water,
    ActivityCategory::fitness, ActivityCategory::ballRacket, ActivityCategory::other,
};
// fromRawValue searches this list and the one below, so a new enumerator can be written as a key
// but not read back until it is listed here.
constexpr ActivityOrigin allOrigins[] = {ActivityOrigin::manualImport, ActivityOrigin::strava};
constexpr SourceFileFormat allFormats[] = {SourceFileFormat::gpx, SourceFileFormat::fit, SourceFileFormat::tcx};

} // namespace

std::string_view rawValue(ActivityCategory c) noexcept { return categoryRows[static_cast<std::size_t>(c)].key; }
std::string_view rawValue(ActivityType t) noexcept { return row(t).key; }

std::string_view rawValue(ActivityOrigin o) noexcept
{
    // Only manualImport is tested and whatever else comes in yields "strava", so a third origin
    // would need its own branch.
    return o == ActivityOrigin::manualImport ? "manual_import" : "strava";
}

std::string_view rawValue(SourceFileFormat f) noexcept
{
    switch (f) {
    case SourceFileFormat::gpx: return "gpx";
    case SourceFileFormat::fit: return "fit";
    case SourceFileFormat::tcx: return "tcx";
    }
    // Reached only by a value that is none of the three enumerators; it gives the function a
    // result on every path.
    return "gpx";
}

// The comparison is exact and case-sensitive: "walkingRunning" is found, "walkingrunning" is not.
template <>
std::optional<ActivityCategory> fromRawValue<ActivityCategory>(std::string_view text)
{
    for (const auto& r : categoryRows)
        if (r.key == text)
            return r.category;
    return std::nullopt;
}

// The inverse of rawValue. No two rows share a key, so the first match is the only one, and a type
// written with rawValue comes back as the same type. Changing a key in the table would leave text
// already stored under the old key without a match.
template <>
std::optional<ActivityType> fromRawValue<ActivityType>(std::string_view text)
{
    for (const auto& r : typeRows)
        if (r.key == text)
            return r.type;
    return std::nullopt;
}

// Compares against rawValue rather than a second set of literals, so the two directions cannot
// drift apart.
template <>
std::optional<ActivityOrigin> fromRawValue<ActivityOrigin>(std::string_view text)
{
    for (auto o : allOrigins)
        if (rawValue(o) == text)
            return o;
    return std::nullopt;
}

template <>
std::optional<SourceFileFormat> fromRawValue<SourceFileFormat>(std::string_view text)
{
    for (auto f : allFormats)
        if (rawValue(f) == text)
            return f;
    return std::nullopt;
}

// The spans refer to constants with static storage, so callers may keep them. The types come in
// declaration order, which is the row order checked above.
template <> std::span<const ActivityCategory> allCases<ActivityCategory>() { return allCategories; }
template <> std::span<const ActivityType> allCases<ActivityType>() { return allTypes; }
template <> std::span<const ActivityOrigin> allCases<ActivityOrigin>() { return allOrigins; }
template <> std::span<const SourceFileFormat> allCases<SourceFileFormat>() { return allFormats; }

std::string_view displayName(ActivityType t) noexcept { return row(t).name; }
std::string_view displayName(ActivityCategory c) noexcept { return categoryRows[static_cast<std::size_t>(c)].name; }
ActivityCategory category(ActivityType t) noexcept { return row(t).category; }
std::string_view activitySlug(ActivityType t) noexcept { return row(t).activitySlug; }
std::string_view subActivitySlug(ActivityType t) noexcept { return row(t).subActivitySlug; }

// Turns the table's empty text into an explicit absence, so that a caller cannot mistake it for a
// sport type. This concerns motorcycle, mountaineering, skiingFreeride and other.
std::optional<std::string_view> stravaSportType(ActivityType t) noexcept
{
    const auto s = row(t).stravaSportType;
    if (s.empty())
        return std::nullopt;
    return s;
}

std::string_view symbolName(ActivityType t) noexcept { return row(t).symbol; }
std::string_view emoji(ActivityType t) noexcept { return row(t).emoji; }

// Lists the exceptions, so a type added later counts as distance-based unless it is entered here.
// The answer does not follow the category: golf and soccer share ballRacket with tennis, yet only
// tennis returns false.
bool isDistanceBased(ActivityType t) noexcept
{
    switch (t) {
    case ActivityType::climbing:
    case ActivityType::strengthTraining:
    case ActivityType::crossfit:
    case ActivityType::elliptical:
    case ActivityType::stairStepper:
    case ActivityType::hiit:
    case ActivityType::pilates:
    case ActivityType::yoga:
    case ActivityType::workout:
    case ActivityType::badminton:
    case ActivityType::tennis:
    case ActivityType::tableTennis:
    case ActivityType::pickleball:
    case ActivityType::racquetball:
    case ActivityType::squash:
        return false;
    default:
        return true;
    }
}

// Works the other way round from isDistanceBased: a type counts only if it is listed. The result
// is narrower than the snow category, since rollerSki belongs to that category but returns false
// here.
bool isSnowActivity(ActivityType t) noexcept
{
    switch (t) {
    case ActivityType::skiingAlpine:
    case ActivityType::skiingNordic:
    case ActivityType::skiingTouring:
    case ActivityType::skiingFreeride:
    case ActivityType::snowboard:
    case ActivityType::snowshoe:
        return true;
    default:
        return false;
    }
}

std::optional<ActivityType> activityTypeFromStravaSportType(std::string_view sportType)
{
    // Empty cells have to be skipped, because an empty sportType would otherwise match motorcycle,
    // the first row without a Strava sport type. The filled cells are all different, so a type
    // that has a sport type is found again from it.
    for (const auto& r : typeRows)
        if (!r.stravaSportType.empty() && r.stravaSportType == sportType)
            return r.type;
    return std::nullopt;
}

// Goes through the whole type table once for each category, because the rows of a category need
// not be adjacent. The mountain group, for example, collects mountaineering from row 14 and
// climbing from row 35, counting from 0.
std::vector<std::pair<ActivityCategory, std::vector<ActivityType>>> groupedByCategory()
{
    std::vector<std::pair<ActivityCategory, std::vector<ActivityType>>> groups;
    for (const auto c : allCategories) {
        std::vector<ActivityType> types;
        for (const auto& r : typeRows)
            if (r.category == c)
                types.push_back(r.type);
        // Sorts by the displayed name, not by the key, so the order can differ between locales.
        // Types whose names compare as equal stay in declaration order, because the sort is stable
        // and the rows were collected in that order.
        std::stable_sort(types.begin(), types.end(), [](ActivityType a, ActivityType b) {
            return Text::localizedCaseInsensitiveCompare(displayName(a), displayName(b)) < 0;
        });
        // With the present table each category has at least one type; the test matters once a
        // category loses its last row. The list can be moved out because the next pass of the loop
        // starts with a fresh one.
        if (!types.empty())
            groups.emplace_back(c, std::move(types));
    }
    return groups;
}

} // namespace corvel
