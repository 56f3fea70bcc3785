#pragma once
// What the import pipeline hands to the store for one new activity. The store
// reads every field and changes none.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivityStats.h"
#include "CorvelCore/Track/ActivityType.h"

namespace corvel {

struct ActivityCreationPayload {
    Uuid id;                                ///< the new activity's identifier
    std::string title;
    ActivityType activityType = ActivityType::other;
    ActivityOrigin origin = ActivityOrigin::manualImport;
    std::string sourceFileName;             ///< stored track file, relative to the Drive folder
    SourceFileFormat sourceFileFormat = SourceFileFormat::gpx;
    std::optional<std::string> sourceApp;   ///< recording application
    Date startDate;
    Date endDate;
    ActivityStats stats;
    std::string figureStamp; ///< what `stats` depend on (ActivityStatsCalculator::stamp); empty: unknown
    std::optional<std::string> deviceTotals; ///< DeviceTotalsCodec text of what the device counted
    std::vector<std::uint8_t> trackData;    ///< track-point blob
    std::vector<std::uint8_t> sensorData;   ///< sensor series JSON; may be empty
    std::string fileSHA256;                 ///< digest of the imported file (hexadecimal), by which a moved file is found
    std::optional<std::string> stravaId;
    bool isCourse = false;                  ///< the activity is a route
    bool isEditableRoute = false;
    std::optional<std::vector<std::uint8_t>> routeWaypointsData; ///< route waypoints JSON

    friend bool operator==(const ActivityCreationPayload&, const ActivityCreationPayload&) = default;
};

} // namespace corvel
