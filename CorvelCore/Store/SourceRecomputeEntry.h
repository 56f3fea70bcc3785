#pragma once
// One activity whose stored source file can be read again, and how.

#include <string>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivityType.h"

namespace corvel {

struct SourceRecomputeEntry {
    Uuid id;
    std::string relativePath;   ///< the activity's sourceFileName; never empty
    SourceFileFormat format = SourceFileFormat::gpx;
    ActivityOrigin origin = ActivityOrigin::manualImport;
    ActivityType activityType = ActivityType::other;

    friend bool operator==(const SourceRecomputeEntry&, const SourceRecomputeEntry&) = default;
};

} // namespace corvel
