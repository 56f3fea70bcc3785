/*
 * Gathers one activity's parts from the repository, the track first because without it nothing
 * else is read. Each part has its own try block, so a column that fails to load or decode leaves
 * that part empty and the next ones are still read.
 */
#include "CorvelCore/Store/StoredOuting.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/MediaStateCodec.h"
#include "CorvelCore/Track/POICodec.h"
#include "CorvelCore/Track/TrackPointCodec.h"

namespace corvel {

StoredOuting StoredOuting::read(SqliteActivityRepository& repository, const Uuid& id)
{
    StoredOuting stored;
    try {
        // An empty blob counts as no track and never reaches the decoder.
        if (auto bytes = repository.fetchTrackData(id); bytes && !bytes->empty()) {
            TrackPointCodec::PartedTrack parted = TrackPointCodec::decodeParted(*bytes);
            stored.track = std::move(parted.points);
            stored.partStarts = std::move(parted.partStarts);
        }
    } catch (const std::exception&) {
        // Both are cleared together, so part starts never remain without the track they index.
        stored.track.reset();
        stored.partStarts.clear();
    }
    if (!stored.track)
        return stored;
    try {
        stored.title = repository.fetchTitle(id);
    } catch (const std::exception&) {
        // The caller's title stands.
    }
    try {
        if (auto bytes = repository.fetchPOIData(id))
            stored.pois = POICodec::decode(*bytes);
    } catch (const std::exception&) {
        stored.pois.clear();
    }
    // Points at 500, 200 and 200 m become 200, 200, 500, the two equal ones keeping their stored
    // order.
    std::stable_sort(stored.pois.begin(), stored.pois.end(),
                     [](const TrackPOI& a, const TrackPOI& b) { return a.posMeters < b.posMeters; });
    try {
        stored.cover = repository.fetchCoverImageData(id);
    } catch (const std::exception&) {
        stored.cover.reset();
    }
    try {
        if (auto bytes = repository.fetchMediaState(id))
            stored.media = MediaPlacements(MediaStateCodec::decode(*bytes));
    } catch (const std::exception&) {
        // Placed without stored positions.
        stored.media = {};
    }
    return stored;
}

} // namespace corvel
