#pragma once
// Tracks for the track-operation sheets' tests: points along a meridian at
// chosen distances and times, stored as they are in a real store.

#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Store/ActivityCreationPayload.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/TrackPointCodec.h"

namespace corvel::test {

inline constexpr double kMetresPerDegreeNorth = 111194.93; // haversine, along a meridian

/// A point `metres` north of 45°N 6°E, at 1.7e9 + `t` seconds when given.
inline TrackPoint northOf(double metres, std::optional<double> t)
{
    TrackPoint p;
    p.latitude = 45 + metres / kMetresPerDegreeNorth;
    p.longitude = 6;
    if (t)
        p.timestamp = dateFromSeconds(1.7e9 + *t);
    return p;
}

/// An activity whose stored track is exactly `points` (none: no stored track)
/// in the parts `partStarts` opens.
inline Uuid addStoredTrack(SqliteActivityRepository& repository, const std::string& title, double start,
                           std::optional<Track> points, const std::vector<std::size_t>& partStarts = {})
{
    ActivityCreationPayload p;
    p.id = Uuid::random();
    p.title = title;
    p.activityType = ActivityType::hiking;
    p.sourceFileName = "Documents/" + p.id.toString() + ".gpx";
    p.startDate = dateFromSeconds(start);
    p.endDate = dateFromSeconds(start + 600);
    if (points)
        p.trackData = TrackPointCodec::encode(*points, partStarts);
    repository.createActivity(p);
    return p.id;
}

/// The activities of the store whose title is `title`.
inline std::vector<ActivitySummary> activitiesTitled(SqliteActivityRepository& repository, const std::string& title)
{
    std::vector<ActivitySummary> out;
    for (const ActivitySummary& s : repository.fetchSummaries())
        if (s.title == title)
            out.push_back(s);
    return out;
}

/// A walk 10 m every 10 s with a 600 m jump at point 5.
inline Track trackWithOneJump(int count = 20)
{
    Track track;
    for (int i = 0; i < count; ++i)
        track.push_back(northOf(10.0 * i, 10.0 * i));
    track[5] = northOf(650, 41);
    return track;
}

} // namespace corvel::test
