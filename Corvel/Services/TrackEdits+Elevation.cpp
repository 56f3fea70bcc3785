// Altitudes of stored tracks from the elevation services: on demand for one
// activity ("Générer le profil altimétrique"), and in the background for a
// route that has just been routed (its routed line has none).
#include "Corvel/Services/TrackEdits.h"

#include "Corvel/Services/AppServices.h"

#include <QPointer>

#include <exception>
#include <string>
#include <utility>

#include "Corvel/Services/FailureText.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

namespace {

using Bytes = std::vector<std::uint8_t>;

/// What the store is given for an edited track: its blob and its statistics.
struct EncodedTrack {
    Bytes blob;
    ActivityStats stats;
};

/// The track with new altitudes, its parts kept, and its figures under the
/// activity's rule: the device's count of the recording holds (its distance
/// and times), but for the climb, which the new altitudes give.
EncodedTrack encodedTrack(const TrackPointCodec::PartedTrack& track, const ActivityStatsCalculator::FigureRule& rule,
                          const DeviceTotals& device)
{
    return EncodedTrack{TrackPointCodec::encode(track.points, track.partStarts),
                        ActivityStatsCalculator::compute(track.points, track.partStarts, rule, device.withoutClimb())};
}

ElevationEnrichmentResult failedWith(const std::exception_ptr& error)
{
    return ElevationEnrichmentResult::failed(describeFailure(error).description);
}

// The background refresh. It holds the hub weakly: a hub destroyed meanwhile
// stops it at its next step. `currentGeneration` points into the hub and is
// read only while the hub exists; a number other than `generation` means a
// later refresh has been scheduled and this one is cancelled.
QCoro::Task<> refreshElevation(QPointer<AppServices> hub, const std::uint64_t* currentGeneration,
                               std::uint64_t generation, const ElevationEnricher* enricher, Uuid id, Track points,
                               std::optional<Bytes> waypointsData)
{
    auto enriching = offMainThread([enricher, points = std::move(points)] { return enricher->fetchElevations(points); });
    auto enriched = co_await enriching;
    // The only cancellation point: the enricher itself is not interrupted.
    if (!hub || *currentGeneration != generation || !enriched)
        co_return;
    Track enrichedPoints = std::move(enriched.value->points);

    if (!waypointsData)
        co_return;

    // A routed line is one line: it has no parts, no times and no device's count.
    auto encoding = offMainThread([enrichedPoints] { return encodedTrack({enrichedPoints, {}}, {}, {}); });
    auto encoded = co_await encoding;
    if (!hub || !encoded)
        co_return;

    // Waypoints edited (and routed again) since this line was routed: its
    // altitudes belong to a track that is no longer the route's. The check and
    // the write are one transaction, so a save landing meanwhile is never overwritten.
    SqliteActivityRepository* repository = &hub->repository();
    auto saving = offMainThread([repository, id, track = std::move(*encoded.value), expected = *waypointsData] {
        return repository->updateTrackOfWaypoints(id, track.blob, track.stats, expected);
    });
    auto saved = co_await saving;
    if (!hub)
        co_return;
    if (saved && !*saved.value)
        co_return;
    if (saved) {
        try {
            auto keeping = hub->libraryJobs().keepStoredFileInStep(id, {std::move(enrichedPoints), {}});
            co_await keeping;
        } catch (...) {
        }
        if (!hub)
            co_return;
    }
    // Also after a failed save: nothing is reported, the lists just reload.
    hub->setLibraryRevision(hub->libraryRevision() + 1);
}

} // namespace

QCoro::Task<ElevationEnrichmentResult> TrackEdits::enrichElevation(Uuid id)
{
    SqliteActivityRepository* repository = &hub_.repository();
    struct Stored {
        TrackPointCodec::PartedTrack track;
        std::optional<ActivitySummary> summary;
        DeviceTotals device;
    };
    auto reading = offMainThread([repository, id]() -> std::optional<Stored> {
        const auto blob = repository->fetchTrackData(id);
        if (!blob)
            return std::nullopt;
        return Stored{TrackPointCodec::decodeParted(*blob), repository->fetchSummary(id),
                      DeviceTotalsCodec::decode(repository->fetchDeviceTotals(id))};
    });
    auto read = co_await reading;
    if (!read)
        co_return failedWith(read.error);
    if (!*read.value)
        co_return ElevationEnrichmentResult::failed("Trace introuvable.");
    Stored stored = std::move(**read.value);
    if (stored.track.points.size() < 2)
        co_return ElevationEnrichmentResult::failed("Trace trop courte.");
    const int total = static_cast<int>(stored.track.points.size());

    const ElevationEnricher* enricher = &hub_.elevationEnricher();
    auto enriching = offMainThread(
        [enricher, track = stored.track] { return enricher->fetchElevations(track.points, track.partStarts); });
    auto enriched = co_await enriching;
    if (!enriched)
        co_return failedWith(enriched.error);
    const int found = enriched.value->updated;
    if (found < 2)
        co_return ElevationEnrichmentResult::noElevation();
    TrackPointCodec::PartedTrack enrichedTrack{std::move(enriched.value->points), std::move(stored.track.partStarts)};

    const ActivityStatsCalculator::FigureRule rule{
        PauseRule::read(hub_.defaults()), stored.summary ? stored.summary->activityType : ActivityType::other};
    auto encoding = offMainThread([enrichedTrack, rule, device = std::move(stored.device)] {
        return encodedTrack(enrichedTrack, rule, device);
    });
    auto encoded = co_await encoding;
    if (!encoded)
        co_return failedWith(encoded.error);

    auto saving = offMainThread(
        [repository, id, track = std::move(*encoded.value)] { repository->updateTrackAltitudes(id, track.blob, track.stats); });
    auto saved = co_await saving;
    if (!saved)
        co_return failedWith(saved.error);

    // The track is stored: whatever happens to its file, the result stands.
    // The file carries the altitudes too, so that re-reading it keeps them.
    try {
        auto keeping = hub_.libraryJobs().keepStoredFileInStep(id, std::move(enrichedTrack));
        co_await keeping;
    } catch (...) {
    }

    hub_.setLibraryRevision(hub_.libraryRevision() + 1);
    co_return ElevationEnrichmentResult::updated(found, total);
}

void TrackEdits::scheduleElevationRefresh(Uuid id, Track points, std::optional<std::vector<std::uint8_t>> waypointsData)
{
    // Cancels the refresh still running: it finds its number outdated when
    // its altitudes come back, and saves nothing.
    const std::uint64_t generation = ++elevationGeneration_;
    // Replacing the task does not stop or free the running coroutine: a
    // QCoro::Task that goes away while its coroutine is suspended only marks
    // it, and the coroutine frees itself when it ends (the handle is destroyed
    // by whichever of the two comes last). The refresh starts at once and
    // runs to its end whoever still holds its Task.
    elevationTask_ = refreshElevation(QPointer<AppServices>(&hub_), &elevationGeneration_, generation, &hub_.elevationEnricher(),
                                      id, std::move(points), std::move(waypointsData));
}

} // namespace corvel
