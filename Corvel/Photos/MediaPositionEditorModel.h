#pragma once
// Where along the activity's track one photo or video belongs, without
// widgets: the positions its capture time and its GPS location give, the
// automatic one, the position the user chose (by dragging on the profile, by
// aligning on the time or the GPS, or back to automatic), the figures at that
// position and the warning when the GPS lies far from the track. What the
// sheet hands back is a manual position in metres, or nothing for automatic
// placement; while the track cannot be shown (unreadable, absent or too
// short) it hands back the position the item had, so nothing the user set is
// lost to a failed read. Main thread.

#include <QImage>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/Coordinate.h"
#include "CorvelCore/Track/ElevationProfilePoint.h"
#include "CorvelCore/Track/MediaTrackResolver.h"
#include "CorvelCore/Track/TrackPoint.h"
#include "CorvelMapKit/MapLayer.h"
#include "CorvelRender/Photos/PhotoAsset.h"

namespace corvel {

class ActivityMediaState;
class ItemSession;

class MediaPositionEditorModel final : public QObject {
    Q_OBJECT

public:
    /// A GPS position further than this from the track is said in the header.
    static constexpr double gpsWarningMeters = 80;
    static constexpr std::size_t profileMaximumPoints = 600;
    static constexpr int thumbnailSide = 160;

    MediaPositionEditorModel(PhotoAsset asset, ActivityType activityType, std::optional<double> initialManualMeters,
                             MapLayer layer, QObject* parent = nullptr);

    const PhotoAsset& asset() const noexcept { return asset_; }
    ActivityType activityType() const noexcept { return activityType_; }
    std::optional<double> initialManualMeters() const noexcept { return initialManualMeters_; }

    /// The thumbnail, then the activity's track from the screen's session.
    QCoro::Task<> load(ItemSession& session, ActivityMediaState* media);
    /// The loading's end: the track's points (none: it could not be read),
    /// the points where its recording resumed, and the times the rider was at
    /// each (`RecordedTimes`: a copy's own may be mirrored; none: its own),
    /// by which a photo's time places it.
    void setTrack(const Track* points, std::span<const std::size_t> partStarts = {}, const Track* recorded = nullptr);

    bool loaded() const noexcept { return loaded_; }
    /// Loaded with a track of at least two points: the map and the chart are shown.
    bool showsTrack() const noexcept { return loaded_ && resolver_ && !resolver_->isEmpty(); }
    const Track& points() const noexcept { return points_; }
    /// The ranges of points() the map draws (`TrackGeometry::lines`); none before the track.
    std::vector<std::pair<std::size_t, std::size_t>> lines() const
    {
        return resolver_ ? resolver_->lines() : std::vector<std::pair<std::size_t, std::size_t>>{};
    }
    const ElevationProfile& profile() const noexcept { return profile_; }
    double totalDistance() const noexcept { return resolver_ ? resolver_->totalDistance() : 0; }
    const QImage& thumbnail() const noexcept { return thumbnail_; }
    void setThumbnail(QImage image);
    MapLayer layer() const noexcept { return layer_; }
    void setLayer(MapLayer layer);

    std::optional<double> timeMeters() const;
    std::optional<double> gpsMeters() const;
    std::optional<double> autoMeters() const;
    double meters() const noexcept { return meters_; }
    bool manual() const noexcept { return manual_; }
    /// The map's marker and highlight: the point at the chosen position.
    std::optional<Coordinate> positionCoordinate() const;

    /// A drag on the profile at this distance in kilometres: a manual position within the track.
    void dragTo(double kilometres);
    void alignOnTime();
    void alignOnGps();
    void resetToAuto();
    bool canReset() const noexcept { return manual_; }

    /// What "Valider" hands back.
    std::optional<double> result() const;

    // ---- Texts

    /// "Pris à 14:05" (the computer's zone); empty without a capture time.
    QString takenAtText() const;
    /// "GPS à 80 m de la trace" beyond 80 m; empty otherwise.
    QString gpsWarningText() const;
    /// "12.3 km".
    QString distanceText() const;
    /// The time of day at the position ("HH:mm"), empty without one.
    QString timeText() const;
    /// "1235 m", empty without an altitude.
    QString altitudeText() const;
    /// "Position manuelle" or "Auto".
    QString modeText() const;

    /// The altitude and time at `meters` along the profile.
    struct ProfileValues {
        std::optional<double> altitude;
        std::optional<Date> time;
    };
    static ProfileValues profileValues(const ElevationProfile& profile, double meters);
    /// "%.1f km" with a decimal point, as the sheet writes it.
    static QString kilometresText(double meters);
    static QString warningText(double distanceMeters);

signals:
    void changed();

private:
    void setPosition(double meters, bool manual);

    PhotoAsset asset_;
    ActivityType activityType_;
    std::optional<double> initialManualMeters_;
    MapLayer layer_;
    Track points_;
    ElevationProfile profile_;
    std::unique_ptr<MediaTrackResolver> resolver_;
    double meters_ = 0;
    bool manual_ = false;
    QImage thumbnail_;
    bool loaded_ = false;
};

} // namespace corvel
