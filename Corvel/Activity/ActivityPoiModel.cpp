/*
 * Applies changes to an activity's points of interest, and drives the editing of one point with an
 * optional suggested name. The section model puts the new list on the screen first and then stores
 * the whole encoded list, so a failed write leaves the change visible and raises a message. The
 * editor needs load() to finish before it has a track to place or name a point on. Its edits stay
 * in its own fields until commit() returns them as a point.
 */
#include "Corvel/Activity/ActivityPoiModel.h"

#include <QPointer>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivityDetailRules.h"
#include "Corvel/Shell/WindowListModel.h"
#include "Corvel/RouteEditing/PlaceSearchService.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ColumnWriter.h"
#include "Corvel/Services/FailureText.h"
#include "CorvelCore/Import/NominatimGeocoder.h"
#include "CorvelCore/Import/POISuggestion.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/POICodec.h"
#include "CorvelCore/Track/POIRules.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

namespace PS = POISuggestion;

namespace {

const Logger& poiLogger()
{
    static const Logger logger("poi");
    return logger;
}

/// The next moment a reverse lookup of the suggestion may start (main thread).
std::chrono::steady_clock::time_point& nextReverseLookup()
{
    // One value for the whole process, so successive editors share the same pace. It starts at the
    // clock's epoch, normally in the past, so the first lookup does not wait.
    static std::chrono::steady_clock::time_point next{};
    return next;
}

} // namespace

// ---- The section

ActivityPoiSectionModel::ActivityPoiSectionModel(ActivityDetailModel& screen, QObject* parent)
    : QObject(parent), screen_(screen)
{
}

const std::vector<TrackPOI>& ActivityPoiSectionModel::pois() const { return screen_.pois(); }

QCoro::Task<> ActivityPoiSectionModel::upsert(TrackPOI saved)
{
    screen_.setPois(POIRules::upsert(screen_.pois(), std::move(saved)));
    co_await persist();
}

QCoro::Task<> ActivityPoiSectionModel::remove(Uuid id)
{
    screen_.setPois(POIRules::remove(screen_.pois(), id));
    co_await persist();
}

// Queues the list as it stands now and ends once the write has finished, whether it worked or not.
// Members are read only before the final wait, since the section can go away while the write runs.
QCoro::Task<> ActivityPoiSectionModel::persist()
{
    QPointer<ActivityPoiSectionModel> self(this);
    const Uuid id = screen_.activity().id;
    QPointer<WindowListModel> list = screen_.environment().listVM;
    // Holds the window list through a QPointer and does not capture `this`: the write's completion
    // calls it, possibly after both are gone.
    const auto report = [list](const std::exception_ptr& failure) {
        if (list)
            list->setError(QStringLiteral("Échec de l'enregistrement des points d'intérêt : ")
                           + QString::fromStdString(describeFailure(failure).description));
    };
    if (!screen_.poisLoaded()) {
        // The stored points could not be read: writing this list would replace them.
        if (list)
            list->setError(QStringLiteral("Échec de la lecture des points d'intérêt : la liste enregistrée n'a pas "
                                          "pu être lue, la modification n'est pas enregistrée."));
        co_return;
    }
    std::optional<std::vector<std::uint8_t>> data;
    try {
        data = POICodec::encode(screen_.pois());
    } catch (...) {
        report(std::current_exception());
        co_return;
    }
    // QPromise cannot be copied, so a shared pointer lets the completion callback hold it while
    // this coroutine waits on its future.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> written = promise->future();
    // The identifier and the encoded bytes are captured by value, so later edits to the list do
    // not alter a write already queued.
    ColumnWriter::forItem(screen_.environment().services->repository(), "poiData", id)
        ->write({[id, data](SqliteActivityRepository& repository) { repository.updatePOIData(id, data); },
                 [report, promise](std::exception_ptr failure, bool) {
                     // The list on screen keeps the change; the message says the store did not.
                     if (failure)
                         report(failure);
                     // Finished on failure too: otherwise the wait below, and whoever awaits
                     // upsert() or remove(), would never resume.
                     promise->finish();
                 }});
    co_await written;
}

QCoro::Task<> ActivityPoiSectionModel::whenSaved()
{
    QFuture<void> idle = ColumnWriter::forItem(screen_.environment().services->repository(), "poiData",
                                                           screen_.activity().id)
                             ->whenIdle();
    co_await idle;
}

// ---- Lookups

PoiLookups PoiLookups::defaults(PlaceSearchService* search)
{
    PoiLookups lookups;
    lookups.reverseGeocode = [](double latitude, double longitude) {
        // The configured host at the moment of the lookup.
        const NominatimGeocoder geocoder;
        return geocoder.reverseGeocode(latitude, longitude);
    };
    // Not owned: the caller keeps the search alive for as long as these lookups are used.
    lookups.search = search;
    return lookups;
}

// ---- The editor

ActivityPoiEditorModel::ActivityPoiEditorModel(ActivityDetailModel& screen, std::optional<TrackPOI> poi,
                                               PoiLookups lookups, QObject* parent)
    : QObject(parent), screen_(screen), poi_(std::move(poi)), lookups_(std::move(lookups))
{
}

QString ActivityPoiEditorModel::title() const
{
    return poi_ ? QStringLiteral("Modifier le point d'intérêt") : QStringLiteral("Nouveau point d'intérêt");
}

// Reads the track, simplifies its profile off the main thread, then fills in the point. The editor
// may be closed during either wait, so `self` is checked after each one before a member is
// touched.
QCoro::Task<> ActivityPoiEditorModel::load()
{
    QPointer<ActivityPoiEditorModel> self(this);
    // Set before the first wait, so a layer picked while the track loads is not overwritten.
    layer_ = ActivityDetailRules::resolvedLayer(screen_.defaults().value(PreferenceKeys::defaultMapLayer));
    std::shared_ptr<const LoadedTrack> track = co_await screen_.ensureTrack();
    if (!self)
        co_return;
    if (track && !track->points.empty()) {
        auto building = offMainThread([track] {
            return ElevationProfileBuilder::simplify(ElevationProfileBuilder::build(track->points, track->partStarts),
                                                     600, 1.0);
        });
        auto outcome = co_await building;
        if (!self)
            co_return;
        points_ = track->points;
        resolver_.emplace(points_, track->partStarts);
        // A profile that could not be built stays empty, and the load goes on without it.
        if (outcome.value)
            profile_ = std::move(*outcome.value);
    }
    if (poi_) {
        // An edited point keeps its stored position, even beyond a shortened track.
        name_ = QString::fromStdString(poi_->name);
        kind_ = poi_->kind;
        meters_ = poi_->posMeters;
    } else {
        // On a 12,000 m track a new point starts at 6,000 m; without a track it starts at 0.
        meters_ = resolver_ ? resolver_->totalDistance() / 2 : 0.0;
    }
    // The fields were assigned directly, not through the setters, so listeners are told once, when
    // they all agree.
    loaded_ = true;
    emit nameChanged();
    emit changed();
}

void ActivityPoiEditorModel::setLayer(MapLayer layer)
{
    // Setting the current value again emits nothing, so a view that writes back what it was just
    // shown does not loop. The other setters follow the same rule.
    if (layer == layer_)
        return;
    layer_ = layer;
    emit changed();
}

void ActivityPoiEditorModel::setName(const QString& name)
{
    if (name == name_)
        return;
    name_ = name;
    emit nameChanged();
    emit changed();
}

void ActivityPoiEditorModel::setKind(TrackPOI::Kind kind)
{
    if (kind == kind_)
        return;
    kind_ = kind;
    emit changed();
}

void ActivityPoiEditorModel::setMeters(double meters)
{
    if (meters == meters_)
        return;
    meters_ = meters;
    emit changed();
}

void ActivityPoiEditorModel::setPositionFromChart(double kilometres)
{
    setMeters(POIRules::positionFromChart(kilometres, totalDistance()));
}

std::optional<double> ActivityPoiEditorModel::altitudeAt(double meters) const
{
    return POIRules::altitudeAt(profile_, meters);
}

bool ActivityPoiEditorModel::canCommit() const { return POIRules::canCommit(name_.toStdString()); }

// Does not test canCommit() itself. For a new point each call draws another random identifier, so
// two calls give two different points.
TrackPOI ActivityPoiEditorModel::commit() const
{
    return TrackPOI{poi_ ? poi_->id : Uuid::random(), POIRules::trimmedName(name_.toStdString()), kind_, meters_};
}

// Reserves its slot before waiting, so requests made meanwhile line up behind it. With a 1000 ms
// interval and no earlier lookup, a call at 5.0 s runs at once and moves the next slot to 6.0 s; a
// call at 5.3 s takes 6.0 s, waits 700 ms and moves it to 7.0 s.
QCoro::Task<> ActivityPoiEditorModel::waitForReverseSlot()
{
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    auto& next = nextReverseLookup();
    const auto slot = std::max(now, next);
    next = slot + lookups_.reverseInterval;
    // Rounded up to whole milliseconds: rounding down could wake just before the slot.
    if (slot > now)
        co_await lookups_.pause(std::chrono::ceil<std::chrono::milliseconds>(slot - now));
}

// A city takes its town name from the reverse lookup or gets none. Another kind prefers the area
// of interest, then a search result, then the placemark's own name. Once the editor is gone the
// coroutine returns without finish(), which writes to members.
QCoro::Task<> ActivityPoiEditorModel::suggestName()
{
    QPointer<ActivityPoiEditorModel> self(this);
    if (!resolver_ || suggesting_)
        co_return;
    // Fixed here, so moving the point during the lookups does not change the place asked about.
    const MediaTrackResolver::Coordinate spot = resolver_->coordinate(meters_);
    suggesting_ = true;
    suggestionNote_.clear();
    emit changed();
    bool reverseFailed = false;
    bool proposed = false;
    const auto propose = [&](const QString& name) {
        proposed = true;
        setName(name);
    };
    // A failed reverse lookup is mentioned only when nothing else gave a name: a search result
    // found after it leaves the note empty.
    const auto finish = [&] {
        suggesting_ = false;
        if (!proposed)
            suggestionNote_ = reverseFailed
                ? QStringLiteral("Aucun nom suggéré : le service de géocodage n'a pas pu être joint. "
                                 "Réessayez quand le réseau sera revenu.")
                : QStringLiteral("Aucun nom connu à cet endroit.");
        emit changed();
    };

    // The geocoding service's pace: one reverse lookup a second.
    co_await waitForReverseSlot();
    if (!self)
        co_return;
    std::optional<Placemark> placemark;
    bool geocoded = false;
    if (lookups_.reverseGeocode) {
        // The worker gets copies of the function and the spot, so it does not touch the editor.
        auto lookup = offMainThread([reverse = lookups_.reverseGeocode, spot] {
            return reverse(spot.latitude, spot.longitude);
        });
        auto outcome = co_await lookup;
        if (!self)
            co_return;
        if (outcome.value) {
            geocoded = true;
            if (!outcome.value->empty())
                placemark = outcome.value->front();
        } else {
            reverseFailed = true;
            poiLogger().error(PS::geocodingFailedLine(describeFailure(outcome.error).description));
        }
    }
    // The kind when the answer arrives decides the rest.
    const TrackPOI::Kind kind = kind_;
    if (kind == TrackPOI::Kind::city) {
        if (geocoded && placemark)
            if (auto town = PS::cityName(*placemark))
                propose(QString::fromStdString(*town));
        finish();
        co_return;
    }
    if (placemark)
        if (auto area = PS::areaOfInterest(*placemark)) {
            poiLogger().info(PS::areaOfInterestLine(*area));
            propose(QString::fromStdString(*area));
            finish();
            co_return;
        }
    const std::string word(PS::queryWord(kind));
    std::vector<PlaceResult> results;
    if (lookups_.search) {
        const PlaceRegion region{Coordinate{spot.latitude, spot.longitude}, PS::searchBoxMetres, PS::searchBoxMetres};
        results = co_await lookups_.search->searchText(QString::fromStdString(word), region);
        if (!self)
            co_return;
    }
    poiLogger().info(PS::searchLine(word, results.size()));
    std::vector<PS::SearchItem> items;
    items.reserve(results.size());
    for (const PlaceResult& r : results)
        items.push_back({r.name, GeoMath::haversine(spot.latitude, spot.longitude, r.coordinate.latitude,
                                                    r.coordinate.longitude)});
    const std::optional<std::size_t> chosen = PS::chooseCandidate(items, word);
    if (chosen && items[*chosen].name) {
        poiLogger().info(PS::retainedLine(*items[*chosen].name, *items[*chosen].distanceMetres));
        propose(QString::fromStdString(*items[*chosen].name));
    } else if (placemark && placemark->name) {
        propose(QString::fromStdString(*placemark->name));
    }
    finish();
}

} // namespace corvel
