/*
 * Reads a route's track and then its stages off the main thread, and publishes them through
 * `changed`. Each load takes a new generation number and checks it after each wait, so a slower,
 * older load cannot overwrite a newer one. The stages are read second because the store needs the
 * track's points for them. The layer is kept in the settings, not in a field.
 */
#include "Corvel/Map/StagedRouteMapModel.h"

#include <QPointer>

#include <algorithm>

#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

// Both references are kept, and the reads use the repository from another thread, so it must
// outlive them as well as the model.
StagedRouteMapModel::StagedRouteMapModel(ActivitySummary activity, SqliteActivityRepository& repository,
                                         Settings& defaults, QObject* parent)
    : QObject(parent), activity_(std::move(activity)), repository_(repository), defaults_(defaults)
{
    load();
}

void StagedRouteMapModel::setActivity(ActivitySummary activity)
{
    // Compared before the move, which replaces the old id. A changed summary of the same route is
    // announced without reading the store again.
    const bool other = activity.id != activity_.id;
    activity_ = std::move(activity);
    if (other)
        load();
    else
        emit changed();
}

MapLayer StagedRouteMapModel::layer() const { return baseLayer(defaults_.value(PreferenceKeys::mapLayerParcoursMap)); }

void StagedRouteMapModel::setLayer(MapLayer layer)
{
    defaults_.set(PreferenceKeys::mapLayerParcoursMap, std::string(rawValue(layer)));
    emit changed();
}

QCoro::Task<> StagedRouteMapModel::load()
{
    QPointer<StagedRouteMapModel> self(this);
    const std::uint64_t generation = ++generation_;
    // `self` is tested first because the model may be destroyed during a wait, and `generation_`
    // must not be read then. If route B (2) replaces route A (1) during A's fetch, A finds 2 and
    // stops.
    const auto current = [&] { return self && generation_ == generation; };
    // The shown route's track goes at once: a failed fetch must not leave the
    // previous route on screen under this one's name.
    coords_.clear();
    partStarts_.clear();
    lines_.clear();
    stages_.clear();
    emit changed();

    // The worker gets its own copies of the pointer and the id, so it never touches the model's
    // fields, which may change meanwhile.
    SqliteActivityRepository* repository = &repository_;
    const Uuid id = activity_.id;
    auto fetching = offMainThread([repository, id]() -> TrackPointCodec::PartedTrack {
        const auto blob = repository->fetchTrackData(id);
        if (!blob)
            return {};
        return TrackPointCodec::decodeParted(*blob);
    });
    auto fetched = co_await fetching;
    if (!current())
        co_return;
    Track points;
    // After a failed fetch, or with no stored track, the points stay empty and the stages are
    // still asked for.
    if (fetched) {
        points = std::move(fetched.value->points);
        std::vector<Coordinate> coords;
        coords.reserve(points.size());
        for (const TrackPoint& p : points)
            coords.push_back({p.latitude, p.longitude});
        if (!points.empty()) {
            coords_ = std::move(coords);
            partStarts_ = std::move(fetched.value->partStarts);
            // Needs `partStarts_` already filled, and `points` before they are moved into the next
            // read.
            lines_ = TrackGeometry(points, partStarts_).lines();
        }
    }

    auto staging = offMainThread([repository, id, points = std::move(points)] { return repository->loadStages(id, points); });
    auto staged = co_await staging;
    // The second wait gives another load time to start, so the check is repeated.
    if (!current())
        co_return;
    if (staged) {
        stages_ = std::move(*staged.value);
        // Stages with equal `order` keep the sequence the store returned.
        std::stable_sort(stages_.begin(), stages_.end(), [](const Stage& a, const Stage& b) { return a.order < b.order; });
    }
    // Reached after failed reads too, so the waiting state ends either way.
    isLoading_ = false;
    ++finishedLoads_;
    emit changed();
}

} // namespace corvel
