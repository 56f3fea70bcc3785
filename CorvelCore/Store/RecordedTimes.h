#pragma once
// When the rider was at each point of a copy. A copy's points are its
// source's, written exactly, but a reversal mirrors their times so that the
// copy runs forward in time: a photo placed by its capture time on those
// times would land where the rider was not. The times a copy's points were
// recorded at are its sources' (followed up the copies' links to the first
// recording still in the library), found by position.

#include <span>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

class SqliteActivityRepository;

namespace RecordedTimes {

/// The furthest a copy's links are followed.
inline constexpr int mostLinks = 16;

/// `copy` with the time of each point that `source` holds at the same
/// position (the first of equal times kept there: a recorder standing still
/// gives one place, whichever its time); the others keep their own.
Track takenFrom(const Track& copy, std::span<const TrackPoint> source);

/// `points` (the track of activity `id`) at the times its sources recorded
/// them; the points themselves when `id` is no copy or its sources are gone.
/// Blocking: reads the store.
Track ofCopy(SqliteActivityRepository& repository, const Uuid& id, const Track& points);

} // namespace RecordedTimes

} // namespace corvel
