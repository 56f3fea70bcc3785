#pragma once
// The in-memory record of one stored activity or route ("parcours" when
// `isCourse`), as every list, filter, statistics view and screen uses it. The
// screens keep summaries as snapshots and patch them with the `with…` copies
// after an edit instead of reloading the library; equality over every field is
// how a list notices that a row changed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivitySource.h"
#include "CorvelCore/Track/ActivityStats.h"
#include "CorvelCore/Track/ActivityType.h"

namespace corvel {

struct ActivitySummary {
    Uuid id;                                ///< identity of the stored activity
    std::string title;
    ActivityType activityType = ActivityType::other;
    Date startDate;
    Date endDate;
    // The ActivityStats figures as they were stored for the activity (its
    // bounding box is kept apart, in the store).
    double distance = 0;                    ///< metres
    double duration = 0;                    ///< seconds
    double movingDuration = 0;              ///< seconds
    double elevationGain = 0;               ///< metres
    double elevationLoss = 0;               ///< metres
    double avgSpeed = 0;                    ///< metres per second
    double maxSpeed = 0;                    ///< metres per second
    double maxSlope = 0;                    ///< percent
    std::optional<double> avgHeartRate;     ///< beats per minute
    std::optional<double> maxHeartRate;     ///< beats per minute
    std::string sourceFileName;             ///< path relative to the Drive folder
    SourceFileFormat sourceFileFormat = SourceFileFormat::gpx;
    std::optional<std::string> sourceApp;   ///< creator or device text, "Strava" for fetched activities
    std::vector<std::string> tags;          ///< in stored order
    std::optional<std::string> notes;
    std::optional<Uuid> raidId;             ///< the raid whose stage this activity is
    bool isCourse = false;                  ///< a route, not a recorded activity
    bool isPublished = false;               ///< has a published web page or film address
    bool isStagedRoute = false;             ///< the route is cut into stages
    bool isEditableRoute = false;           ///< the route is edited through its waypoints
    std::optional<std::vector<std::uint8_t>> coverImageData;

    /// Recomputed from `sourceApp` on each use; never stored.
    ActivitySource source() const { return ActivitySource::detect(sourceApp); }

    // Copies that differ only in the named fields.
    ActivitySummary withTitle(std::string value) const;
    ActivitySummary withCoverImageData(std::optional<std::vector<std::uint8_t>> value) const;
    /// Keeps `duration` and `movingDuration` as they were.
    ActivitySummary withDates(Date start, Date end) const;
    ActivitySummary withNotes(std::optional<std::string> value) const;
    ActivitySummary withActivityType(ActivityType value) const;
    ActivitySummary withIsCourse(bool value) const;
    ActivitySummary withIsEditableRoute(bool value) const;

    /// All 26 fields in order; floating-point fields as numbers (NaN never equals).
    friend bool operator==(const ActivitySummary&, const ActivitySummary&) = default;
};

/// Combines all 26 fields in order; an optional field hashes a presence marker first.
std::size_t hashValue(const ActivitySummary& s) noexcept;

} // namespace corvel

template <>
struct std::hash<corvel::ActivitySummary> {
    std::size_t operator()(const corvel::ActivitySummary& s) const noexcept { return corvel::hashValue(s); }
};
