#pragma once
// The cutting rules of the activity screen: equal distance, equal elevation
// gain, equal duration, or phases (climbs, descents, flat parts, pauses).
// Every builder gives segments with new identifiers; consecutive segments
// share their boundary point.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "CorvelCore/Track/TrackPhase.h"
#include "CorvelCore/Track/TrackPoint.h"
#include "CorvelCore/Track/TrackSegment.h"

namespace corvel::TrackSegmentBuilder {

/// Consecutive steps of one phase (step k joins points k and k + 1); both ends inclusive.
struct Run {
    TrackPhase phase = TrackPhase::flat;
    std::int64_t start = 0;
    std::int64_t end = 0;

    friend bool operator==(const Run&, const Run&) = default;
};

/// `partStarts` (ascending) are where the recording resumed: the step into
/// one covers no ground, as in the activity's statistics.
std::vector<TrackSegment> splitByDistance(const Track& track, double step, std::span<const std::size_t> partStarts = {});
std::vector<TrackSegment> splitByElevationGain(const Track& track, double step);
std::vector<TrackSegment> splitByDuration(const Track& track, double step);
/// The screen passes the user's pause settings, a flat threshold of 1 % and a
/// minimum phase duration of 90 s.
std::vector<TrackSegment> splitByPhase(const Track& track, double minPauseDuration, double pauseRadius,
                                       double flatThreshold, double minPhaseDuration,
                                       std::span<const std::size_t> partStarts = {});

/// Kilometres to the tenth, with a French decimal comma when not whole ("5", "12,3").
std::string formatKilometres(double metres);
/// "Km 0 – 5", "Km 12,3 – 15".
std::string distanceRangeName(double fromMetres, double toMetres);
/// "D+ 0 – 500 m".
std::string elevationRangeName(double fromGain, double toGain);
/// Whole minutes as "1h05".
std::string formatHoursMinutes(double seconds);

/// One phase segment per run, named "Montée 1", "Plat 1", "Montée 2" …
std::vector<TrackSegment> segmentsFromRuns(const std::vector<Run>& runs);
/// A phase segment over points run.start … run.end + 1.
TrackSegment makeSegment(const Run& run, int number);

} // namespace corvel::TrackSegmentBuilder
