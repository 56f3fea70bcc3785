#pragma once
// What an activity page hands to the reader's browser besides its HTML: the
// profile chart's data as one script object literal, the track thinned for
// the interactive map, and one colour per point by speed and by slope class.

#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/ElevationProfilePoint.h"
#include "CorvelCore/Track/TrackPoint.h"
#include "CorvelRender/Pages/ProfileChartData.h"

namespace corvel::Pages {

/// The literal assigned to `window.__corvelProfile`; empty below 2 points.
std::string profileData(const ElevationProfile& profile, const ActivitySummary& activity, bool hasAltitude,
                        const PauseRule& pauses = {});
/// The same with the pauses the pause rule found on `profile`.
/// The time axis leaves out the time inside `partGaps` (partGaps() of `profile`).
std::string profileDataFromPauses(const ElevationProfile& profile, const ActivitySummary& activity, bool hasAltitude,
                                  const std::vector<PauseInterval>& pauses,
                                  std::span<const PauseInterval> partGaps = {});
/// At most `limit` + 1 points: every count / limit-th point, then the last.
std::vector<TrackPoint> reduceTrack(const std::vector<TrackPoint>& points, std::size_t limit);
/// Where the parts of `count` points open in what reduceTrack() keeps of
/// them: each kept step that crosses into a part opens one.
std::vector<std::size_t> reducedPartStarts(std::size_t count, std::size_t limit,
                                           std::span<const std::size_t> partStarts);

/// The indexes of the geometry's line points within [first, last] (a stage),
/// about `maxCount` of them evenly spread, each line's ends kept, and where in
/// them each line after the first opens: a map draws each as its own line.
struct DrawnIndexes {
    std::vector<std::size_t> points;
    std::vector<std::size_t> lineStarts;
};
DrawnIndexes drawnIndexes(const TrackGeometry& geometry, std::size_t first, std::size_t last, std::size_t maxCount);

struct TrackColors {
    std::vector<std::string> speed;
    std::vector<std::string> slope;
};
/// The map's slope and speed colours of `points`; slopes and speeds skip the
/// step into each of `partStarts`, as the screen's map colours do.
TrackColors trackColors(const std::vector<TrackPoint>& points, ActivityType type,
                        std::span<const std::size_t> partStarts = {});

} // namespace corvel::Pages
