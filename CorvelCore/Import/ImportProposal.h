#pragma once
// The analysis of one track file, waiting for the user's decision. Built whole
// by the import service and only read afterwards.

#include <filesystem>
#include <optional>
#include <string>

#include "CorvelCore/Import/ParsedTrack.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivityStats.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/ActivityType.h"

namespace corvel {

struct ImportProposal {
    std::filesystem::path sourceURL;              ///< the file, copied from there on confirmation
    ParsedTrack parsed;
    ActivityStats stats;
    ActivityStatsCalculator::FigureRule figureRule; ///< what `stats` were computed under
    std::string figureStamp;                       ///< kept beside them in the store
    std::optional<ActivityType> suggestedActivityType;
    std::string suggestedTitle;
    bool suggestedTitleHinted = false;            ///< `suggestedTitle` is the caller's hint (a workout's title)
    std::optional<Uuid> duplicateOfActivityId;    ///< an activity that looks like the same recording
    /// That activity's file has this file's very bytes (not only the same start and distance).
    bool duplicateIsSameFile = false;
    std::string fileSHA256;                       ///< of the bytes stored: 64 lower-case hexadecimal characters
    SourceFileFormat fileFormat = SourceFileFormat::gpx;
    ActivityOrigin origin = ActivityOrigin::manualImport;
    std::optional<std::string> stravaId;
    std::optional<std::string> sourceApp;
    bool suggestedIsCourse = false;               ///< points, none of them timed
};

} // namespace corvel
