#pragma once
// What the organisation pattern needs to name an activity's track file, and the
// file storage to plan a reorganisation.

#include <string>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivityType.h"

namespace corvel {

struct ActivityDescriptor {
    Uuid id;
    Date startDate;
    ActivityType activityType = ActivityType::other;
    std::string title;
    SourceFileFormat sourceFileFormat = SourceFileFormat::gpx;

    friend bool operator==(const ActivityDescriptor&, const ActivityDescriptor&) = default;
};

} // namespace corvel
