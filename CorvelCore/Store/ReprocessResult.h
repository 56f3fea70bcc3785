#pragma once
// What a fresh reading of an activity's stored source file produced. The store
// keeps the first six fields and the figures' stamp; the caller reads
// `suggestedType` to choose the type it passes beside the result.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Track/ActivityStats.h"
#include "CorvelCore/Track/ActivityType.h"

namespace corvel {

struct ReprocessResult {
    ActivityStats stats;
    Date startDate;
    Date endDate;
    std::vector<std::uint8_t> trackData;  ///< the re-read track as a track-point blob
    std::vector<std::uint8_t> sensorData; ///< sensor series JSON; empty when the file has none
    std::optional<std::string> sourceApp;
    std::optional<ActivityType> suggestedType;
    std::string figureStamp; ///< what `stats` depend on (ActivityStatsCalculator::stamp)
    std::optional<std::string> deviceTotals; ///< DeviceTotalsCodec text of what the device counted
    /// Nothing read to write: the file of a copy of a recording without
    /// positions, whose figures the store alone keeps.
    bool keepsStored = false;

    friend bool operator==(const ReprocessResult&, const ReprocessResult&) = default;
};

} // namespace corvel
