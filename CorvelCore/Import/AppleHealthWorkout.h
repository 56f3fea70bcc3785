#pragma once
// One workout of an Apple Health export, with the address of its route file
// when the export names one (its existence is not tested).

#include <filesystem>
#include <optional>
#include <string>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivityType.h"

namespace corvel {

struct AppleHealthWorkout {
    Uuid id;                                    ///< new at each scan
    std::string hkActivityType;                 ///< as the export writes it
    Date startDate;
    Date endDate;
    std::optional<double> totalDistanceMeters;
    std::optional<double> durationSeconds;
    std::optional<std::filesystem::path> gpxFileURL; ///< inside the export folder

    /// The library's type for the export's type, for the few that map.
    std::optional<ActivityType> activityType() const;
    /// "Vélo route — 15 janv. 2024, 10:00": the type's label and the start in
    /// the user's time zone (`zone` overrides it).
    std::string displayTitle(std::string_view zone = {}) const;

    friend bool operator==(const AppleHealthWorkout&, const AppleHealthWorkout&) = default;
};

} // namespace corvel
