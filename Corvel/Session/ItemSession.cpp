/*
 * Keeps the state of one shown item: its identity, its decoded track and the read that may be in
 * flight for it. A request for the track looks in the cache (`loadedTrack`), then joins or starts
 * a worker read (`trackFuture`); `track` waits for it and caches the result if item and library
 * revision still match. `show` swaps the item and bumps the generation, by which `load` and `land`
 * recognise a result that came too late. The static layer functions use the settings alone.
 */
#include "Corvel/Session/ItemSession.h"

#include <string_view>

#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Track/TrackPointCodec.h"

namespace corvel {
namespace {

namespace PK = PreferenceKeys;

} // namespace

ItemSession::ItemSession(AppServices& hub, ItemIdentity identity, TrackReader reader, QObject* parent)
    : QObject(parent), hub_(hub), identity_(std::move(identity)), reader_(std::move(reader))
{
    // The fallback reader holds a plain pointer to the hub's repository, which therefore has to
    // outlive the reads started through it, those still on a worker included.
    if (!reader_)
        reader_ = [repository = &hub_.repository()](const Uuid& id) { return repository->fetchTrackData(id); };
}

ItemSession::~ItemSession() = default;

void ItemSession::show(ItemIdentity identity)
{
    if (identity == identity_)
        return;
    identity_ = std::move(identity);
    // The members change before the signals go out, so a slot already sees the new identity, no
    // cached track and a cleared focus. Resetting `pending_` merely forgets the future: callers
    // already waiting hold their own copy.
    ++generation_;
    pending_.reset();
    focus_.clear();
    const bool hadTrack = track_ != nullptr;
    track_.reset();
    emit identityChanged();
    if (hadTrack)
        emit trackChanged();
}

std::shared_ptr<const LoadedTrack> ItemSession::loadedTrack() const
{
    // A track read at revision 7 stops counting once the library is at 8, though `track_` holds it
    // until it is replaced or `show` clears it.
    if (track_ && track_->id == identity_.id && track_->revision == hub_.libraryRevision())
        return track_;
    return nullptr;
}

ItemSession::TrackFuture ItemSession::trackFuture()
{
    if (std::shared_ptr<const LoadedTrack> shown = loadedTrack())
        return QtFuture::makeReadyFuture(Outcome<std::shared_ptr<const LoadedTrack>>{std::move(shown), nullptr});
    const Uuid id = identity_.id;
    const std::int64_t revision = hub_.libraryRevision();
    // A read under way is shared while both item and revision match; otherwise a new one takes its
    // place. The worker gets copies of the reader, id and revision, so it touches no member of the
    // session.
    if (!pending_ || pendingId_ != id || pendingRevision_ != revision) {
        pending_ = offMainThread([reader = reader_, id, revision] {
            auto loaded = std::make_shared<LoadedTrack>();
            loaded->id = id;
            loaded->revision = revision;
            try {
                if (std::optional<std::vector<std::uint8_t>> blob = reader(id)) {
                    // Stored before decoding, so a blob that fails to decode stays here beside
                    // empty points.
                    loaded->blob = std::move(*blob);
                    if (!loaded->blob.empty()) {
                        TrackPointCodec::PartedTrack parted = TrackPointCodec::decodeParted(loaded->blob);
                        loaded->points = std::move(parted.points);
                        loaded->partStarts = std::move(parted.partStarts);
                    }
                }
            } catch (...) {
                // A failed read or an undecodable blob counts as no track.
                loaded->points.clear();
                loaded->partStarts.clear();
            }
            return std::shared_ptr<const LoadedTrack>(std::move(loaded));
        });
        pendingId_ = id;
        pendingRevision_ = revision;
    }
    return *pending_;
}

QCoro::Task<std::shared_ptr<const LoadedTrack>> ItemSession::track()
{
    QPointer<ItemSession> self(this);
    // Taken before the wait, because the item and the revision can both change during it.
    const Uuid id = identity_.id;
    const std::int64_t revision = hub_.libraryRevision();
    if (std::shared_ptr<const LoadedTrack> shown = loadedTrack())
        co_return shown;
    TrackFuture future = trackFuture();
    Outcome<std::shared_ptr<const LoadedTrack>> outcome = co_await future;
    std::shared_ptr<const LoadedTrack> loaded = outcome.value ? *outcome.value : nullptr;
    if (!loaded) {
        auto empty = std::make_shared<LoadedTrack>();
        empty->id = id;
        empty->revision = revision;
        loaded = std::move(empty);
    }
    if (!self)
        co_return loaded;
    // Kept only for the item still shown at the revision still current.
    if (identity_.id == id && loaded->revision == hub_.libraryRevision() && track_ != loaded) {
        // Callers waiting on one future get the same pointer: the first to resume stores it and
        // emits, the next finds it already there.
        track_ = loaded;
        emit trackChanged();
    }
    // A read started since for another item or revision must stay pending, hence the match.
    if (pending_ && pendingId_ == id && pendingRevision_ == revision)
        pending_.reset();
    co_return loaded;
}

std::string ItemSession::layerRaw() const { return layerRaw(hub_.defaults(), identity_); }

void ItemSession::setLayerRaw(const std::string& raw) { setLayerRaw(hub_.defaults(), identity_, raw); }

std::string ItemSession::layerRaw(const Settings& defaults, const ItemIdentity& item)
{
    switch (item.kind) {
    case ItemKind::activity:
        return defaults.value(PK::mapLayerActivity(item.id)).value_or(defaults.value(PK::defaultMapLayer));
    case ItemKind::route:
        return defaults.value(PK::mapLayerParcoursRoute(item.id)).value_or(defaults.value(PK::mapLayerParcours));
    case ItemKind::stage:
        // A stage looks up its own choice, then its route's (`item.id` is the route's key here),
        // then the last choice made on a stage.
        if (item.stageId)
            if (std::optional<std::string> own = defaults.value(PK::mapLayerStageOf(*item.stageId)))
                return *own;
        return defaults.value(PK::mapLayerParcoursRoute(item.id)).value_or(defaults.value(PK::mapLayerStage));
    case ItemKind::raid:
        return defaults.value(PK::mapLayerRaidOf(item.id)).value_or(defaults.value(PK::mapLayerRaid));
    }
    return defaults.value(PK::defaultMapLayer);
}

void ItemSession::setLayerRaw(Settings& defaults, const ItemIdentity& item, const std::string& raw)
{
    switch (item.kind) {
    case ItemKind::activity:
        defaults.set(PK::mapLayerActivity(item.id), raw);
        // `defaultMapLayer` doubles as the activities' last choice, so a pick on one activity also
        // moves those without a choice of their own.
        defaults.set(PK::defaultMapLayer, raw);
        return;
    case ItemKind::route:
        defaults.set(PK::mapLayerParcoursRoute(item.id), raw);
        defaults.set(PK::mapLayerParcours, raw);
        return;
    case ItemKind::stage:
        // The route's own choice is left alone, so other stages that fall back on it keep their
        // layer.
        if (item.stageId)
            defaults.set(PK::mapLayerStageOf(*item.stageId), raw);
        defaults.set(PK::mapLayerStage, raw);
        return;
    case ItemKind::raid:
        defaults.set(PK::mapLayerRaidOf(item.id), raw);
        defaults.set(PK::mapLayerRaid, raw);
        return;
    }
}

} // namespace corvel
