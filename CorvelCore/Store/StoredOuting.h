#pragma once
// What a film or a page reads of one activity from the store, in one visit:
// its track with the points where the recording resumed, its title, its
// points of interest along the track, its cover and the placements of its
// photos and videos. The one reader of these columns for the films and the
// pages (the activity screen reads its own through its session). Any thread
// that may use the repository; a part that cannot be read is left empty.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/MediaPlacements.h"
#include "CorvelCore/Track/TrackPOI.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

class SqliteActivityRepository;

struct StoredOuting {
    std::optional<Track> track;          ///< none: absent, empty or unreadable
    std::vector<std::size_t> partStarts; ///< of `track`
    std::optional<std::string> title;
    std::vector<TrackPOI> pois; ///< by position along the track (stable)
    std::optional<std::vector<std::uint8_t>> cover;
    MediaPlacements media;

    /// Reads nothing beyond the track when it has none. Never throws.
    static StoredOuting read(SqliteActivityRepository& repository, const Uuid& id);
};

} // namespace corvel
