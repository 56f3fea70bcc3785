#pragma once
// The points of interest of the activity screen without widgets: the
// section's changes (a point saved or removed, the whole list then stored
// through the activity's one points-of-interest writer), and the editor of one
// point (its name, kind and position along the track, the track and profile
// it is placed on, the altitude there, and the name suggestion).
//
// The suggestion asks the reverse geocoder for the spot (one request a second
// at most, whatever the editor), then, for a pass, a summit or another place
// without an area of interest, searches the kind's word in a 12 km box and
// keeps the nearest answer within 3 km. Its decisions go to the "poi" log.
//
// Main thread only.

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "CorvelCore/Import/Placemark.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/MediaTrackResolver.h"
#include "CorvelCore/Track/TrackPOI.h"
#include "CorvelMapKit/MapLayer.h"
#include "CorvelQt/Pause.h"

namespace corvel {

class ActivityDetailModel;
class PlaceSearchService;

/// The section's changes to the screen's list of points of interest.
class ActivityPoiSectionModel final : public QObject {
    Q_OBJECT

public:
    explicit ActivityPoiSectionModel(ActivityDetailModel& screen, QObject* parent = nullptr);

    const std::vector<TrackPOI>& pois() const;
    /// A point saved by the editor: replaces the one with its identifier, sorted by position, stored.
    QCoro::Task<> upsert(TrackPOI saved);
    QCoro::Task<> remove(Uuid id);
    /// Ready once no write of this activity's points runs or waits (tests).
    QCoro::Task<> whenSaved();

private:
    QCoro::Task<> persist();

    ActivityDetailModel& screen_;
};

/// The services the suggestion asks.
struct PoiLookups {
    /// The placemarks at a coordinate; throws when the lookup fails. Runs on the pool.
    std::function<std::vector<Placemark>(double latitude, double longitude)> reverseGeocode;
    /// The local search; none: no search.
    PlaceSearchService* search = nullptr;
    Pause pause = timerPause;
    std::chrono::milliseconds reverseInterval{1000};

    /// Over the configured Nominatim service and the given search.
    static PoiLookups defaults(PlaceSearchService* search);
};

class ActivityPoiEditorModel final : public QObject {
    Q_OBJECT

public:
    /// `poi`: the point edited, none for a new one.
    ActivityPoiEditorModel(ActivityDetailModel& screen, std::optional<TrackPOI> poi, PoiLookups lookups,
                           QObject* parent = nullptr);

    bool isNew() const noexcept { return !poi_; }
    /// "Nouveau point d'intérêt" or "Modifier le point d'intérêt".
    QString title() const;

    /// Reads the track; a new point starts halfway along it, an edited one where it was.
    QCoro::Task<> load();
    bool isLoaded() const noexcept { return loaded_; }
    const Track& points() const noexcept { return points_; }
    const ElevationProfile& profile() const noexcept { return profile_; }
    const std::optional<MediaTrackResolver>& resolver() const noexcept { return resolver_; }
    /// True when the track can be shown (at least 2 points).
    bool hasTrack() const { return loaded_ && resolver_ && !resolver_->isEmpty(); }
    MapLayer layer() const noexcept { return layer_; }
    void setLayer(MapLayer layer);

    const QString& name() const noexcept { return name_; }
    void setName(const QString& name);
    TrackPOI::Kind kind() const noexcept { return kind_; }
    void setKind(TrackPOI::Kind kind);
    double meters() const noexcept { return meters_; }
    void setMeters(double meters);
    /// A click or drag on the profile at that many kilometres: limited to the track.
    void setPositionFromChart(double kilometres);
    double totalDistance() const { return resolver_ ? resolver_->totalDistance() : 0.0; }
    std::optional<double> altitudeAt(double meters) const;

    bool canCommit() const;
    /// The finished point: the edited one's identifier or a new one, the name trimmed.
    TrackPOI commit() const;

    bool isSuggesting() const noexcept { return suggesting_; }
    /// The suggestion button is usable.
    bool canSuggest() const { return resolver_.has_value() && !suggesting_; }
    QCoro::Task<> suggestName();
    /// Why the last suggestion gave no name (a service that could not be
    /// reached, or nothing known there); null when it gave one or none ran.
    const QString& suggestionNote() const noexcept { return suggestionNote_; }

signals:
    void changed();
    void nameChanged();

private:
    QCoro::Task<> waitForReverseSlot();

    ActivityDetailModel& screen_;
    std::optional<TrackPOI> poi_;
    PoiLookups lookups_;
    QString name_;
    TrackPOI::Kind kind_ = TrackPOI::Kind::city;
    double meters_ = 0;
    Track points_;
    ElevationProfile profile_;
    std::optional<MediaTrackResolver> resolver_;
    MapLayer layer_ = MapLayer::ignScan25;
    bool loaded_ = false;
    bool suggesting_ = false;
    QString suggestionNote_;
};

} // namespace corvel
