#pragma once
// What an activity is and how it entered the library. The string values are
// stored keys and are reproduced exactly.

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvelCore/Track/EnumTraits.h"

namespace corvel {

enum class ActivityCategory {
    cycling, motorcycle, walkingRunning, mountain, snow, skating, water, fitness, ballRacket, other,
};

enum class ActivityType {
    cyclingRoad, cyclingMTB, cyclingGravel, eBike, eMountainBike, virtualRide, velomobile, handcycle,
    motorcycle,
    walking, hiking, running, trailRunning, virtualRun,
    mountaineering,
    skiingAlpine, skiingNordic, skiingTouring, skiingFreeride, rollerSki, snowboard, snowshoe,
    iceSkate, inlineSkate, skateboard,
    swimming, rowing, virtualRow, canoeing, kayaking, standUpPaddling, surfing, kitesurf, windsurf, sailing,
    climbing,
    strengthTraining, crossfit, elliptical, stairStepper, hiit, pilates, yoga, workout,
    golf, wheelchair, badminton, tennis, tableTennis, pickleball, racquetball, squash, soccer,
    other,
};

enum class ActivityOrigin { manualImport, strava };

enum class SourceFileFormat { gpx, fit, tcx };

// Stored keys.
std::string_view rawValue(ActivityCategory c) noexcept;
std::string_view rawValue(ActivityType t) noexcept;
std::string_view rawValue(ActivityOrigin o) noexcept;
std::string_view rawValue(SourceFileFormat f) noexcept;

template <> std::optional<ActivityCategory> fromRawValue<ActivityCategory>(std::string_view text);
template <> std::optional<ActivityType> fromRawValue<ActivityType>(std::string_view text);
template <> std::optional<ActivityOrigin> fromRawValue<ActivityOrigin>(std::string_view text);
template <> std::optional<SourceFileFormat> fromRawValue<SourceFileFormat>(std::string_view text);

template <> std::span<const ActivityCategory> allCases<ActivityCategory>();
template <> std::span<const ActivityType> allCases<ActivityType>();
template <> std::span<const ActivityOrigin> allCases<ActivityOrigin>();
template <> std::span<const SourceFileFormat> allCases<SourceFileFormat>();

/// French names ("Vélo route", "Marche & course").
std::string_view displayName(ActivityType t) noexcept;
std::string_view displayName(ActivityCategory c) noexcept;
ActivityCategory category(ActivityType t) noexcept;
/// Word of the {activity} token of file names ("velo", "ski-rando").
std::string_view activitySlug(ActivityType t) noexcept;
/// Word of the {subactivity} token; empty text for most types.
std::string_view subActivitySlug(ActivityType t) noexcept;
/// Sport type of the Strava web API, or nothing.
std::optional<std::string_view> stravaSportType(ActivityType t) noexcept;
/// The platform symbol name the screens map to an icon.
std::string_view symbolName(ActivityType t) noexcept;
/// Emoji for calendar titles, UTF-8.
std::string_view emoji(ActivityType t) noexcept;
bool isDistanceBased(ActivityType t) noexcept;
bool isSnowActivity(ActivityType t) noexcept;

/// The first type in declaration order with exactly this Strava sport type.
std::optional<ActivityType> activityTypeFromStravaSportType(std::string_view sportType);

/// Categories in order, each with its types sorted by French name under the
/// user's locale (case-insensitive, stable); empty categories are left out.
std::vector<std::pair<ActivityCategory, std::vector<ActivityType>>> groupedByCategory();

} // namespace corvel
