/*
 * Runs the load and apply sequences common to the sheets, and reads one stored track off the main
 * thread. load() awaits loadTracks() and then clears the flag that blocks canApply(); apply()
 * awaits runOperation() and ends in dismissRequested or operationFailed(). Each coroutine here
 * holds a QPointer to its model and checks it after the wait, because the model can be destroyed
 * while the coroutine is suspended.
 */
#include "Corvel/TrackOperations/TrackOperationModel.h"

#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

TrackOperationModel::TrackOperationModel(AppServices& hub, QObject* parent) : QObject(parent), hub_(hub) {}

TrackOperationModel::~TrackOperationModel() = default;

void TrackOperationModel::setErrorText(QString text)
{
    setIfChanged(errorText_, std::move(text), this, &TrackOperationModel::errorTextChanged);
}

QCoro::Task<> TrackOperationModel::load()
{
    if (loadStarted_)
        co_return;
    // Set before the first suspension, so a call made during loading returns at once, without
    // waiting for the track.
    loadStarted_ = true;
    QPointer<TrackOperationModel> self(this);
    auto loading = loadTracks();
    co_await loading;
    if (!self)
        co_return;
    // Reached after a failed read too; a single-track model then keeps its empty track and counts
    // as too short.
    setIfChanged(isLoading_, false, this, &TrackOperationModel::isLoadingChanged);
    emit previewChanged();
}

QCoro::Task<bool> TrackOperationModel::apply()
{
    // canApply() is false while an operation runs, so a second click never reaches the hub.
    if (!canApply())
        co_return false;
    QPointer<TrackOperationModel> self(this);
    setIfChanged(isWorking_, true, this, &TrackOperationModel::isWorkingChanged);
    setErrorText(QString());
    // Copied before the operation starts, so that operationFailed() can tell an error the hub
    // already had from a new one.
    const QString hubErrorBefore = hub_.importError();
    // The parameters are read now; the hub keeps running if the sheet goes meanwhile.
    auto running = runOperation();
    const bool done = co_await running;
    if (!self)
        co_return done;
    // Cleared before either outcome is announced, so listeners find the model idle.
    setIfChanged(isWorking_, false, this, &TrackOperationModel::isWorkingChanged);
    if (done)
        emit dismissRequested();
    else
        operationFailed(hubErrorBefore);
    co_return done;
}

std::optional<TrackPointCodec::PartedTrack> readStoredPartedTrack(AppServices& hub, const Uuid& id)
{
    try {
        const auto data = hub.repository().fetchTrackData(id);
        if (!data)
            return std::nullopt;
        return TrackPointCodec::decodeParted(*data);
    } catch (const std::exception&) {
        // A missing or unreadable track shows as too short: the sheet says nothing more.
        return std::nullopt;
    }
}

std::optional<Track> readStoredTrack(AppServices& hub, const Uuid& id)
{
    std::optional<TrackPointCodec::PartedTrack> track = readStoredPartedTrack(hub, id);
    if (!track)
        return std::nullopt;
    return std::move(track->points);
}

SingleTrackModel::SingleTrackModel(AppServices& hub, ActivitySummary activity, std::size_t minimumPoints,
                                   QObject* parent)
    : TrackOperationModel(hub, parent),
      activity_(std::move(activity)),
      geometry_(std::make_shared<const TrackGeometry>()),
      points_(geometry_, &geometry_->points()),
      coordinates_(std::make_shared<const std::vector<Coordinate>>()),
      minimumPoints_(minimumPoints)
{
}

QCoro::Task<> SingleTrackModel::loadTracks()
{
    struct Loaded {
        std::shared_ptr<const TrackGeometry> geometry;
        std::shared_ptr<const std::vector<Coordinate>> coordinates;
        Commit commit;
    };
    QPointer<SingleTrackModel> self(this);
    AppServices* hub = &hub_;
    const Uuid id = activity_.id;
    // deriver() is called here, on the calling thread. The worker gets the hub, the id and the
    // derived function, not the model.
    auto reading = offMainThread([hub, id, derive = deriver()]() -> std::optional<Loaded> {
        auto track = readStoredPartedTrack(*hub, id);
        if (!track)
            return std::nullopt;
        Loaded loaded{nullptr, std::make_shared<const std::vector<Coordinate>>(coordinatesOf(track->points)), {}};
        // Has to come before the geometry is made, which moves the points and part starts out of
        // the track.
        if (derive)
            loaded.commit = derive(*track);
        loaded.geometry = std::make_shared<const TrackGeometry>(std::move(track->points), std::move(track->partStarts));
        return loaded;
    });
    auto read = co_await reading;
    if (!self || !read || !*read.value)
        co_return;
    Loaded& loaded = **read.value;
    geometry_ = std::move(loaded.geometry);
    points_ = std::shared_ptr<const Track>(geometry_, &geometry_->points());
    coordinates_ = std::move(loaded.coordinates);
    // Runs last, so a sheet's commit sees the new geometry and coordinates already in place.
    if (loaded.commit)
        loaded.commit(*this);
}

} // namespace corvel
