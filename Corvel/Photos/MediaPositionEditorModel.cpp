/*
 * Places one photo or video along an activity's track and keeps the figures shown for that place.
 * Loading fetches the thumbnail, then the track, then its recorded times, and ends in setTrack,
 * which builds the resolver and the simplified profile and picks the starting position. From then
 * on the position is one pair, metres and a manual flag, which dragging, aligning and resetting
 * change through setPosition. The texts and the map's point are worked out from that pair when
 * asked for, so a listener to changed() reads them again.
 */
#include "Corvel/Photos/MediaPositionEditorModel.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "Corvel/Activity/ActivityMediaState.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Session/ItemSession.h"
#include "CorvelCore/Store/RecordedTimes.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelCore/Platform/ZonedCalendar.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"

namespace corvel {

namespace {

// In the computer's current zone; seconds are dropped, not rounded, so 14:05:59 reads "14:05".
QString hoursMinutes(Date date)
{
    const CalendarComponents c = ZonedCalendar::current().components(date);
    return QString::fromStdString(fmt::format("{:02}:{:02}", c.hour, c.minute));
}

} // namespace

MediaPositionEditorModel::MediaPositionEditorModel(PhotoAsset asset, ActivityType activityType,
                                                   std::optional<double> initialManualMeters, MapLayer layer,
                                                   QObject* parent)
    : QObject(parent), asset_(std::move(asset)), activityType_(activityType),
      initialManualMeters_(initialManualMeters), layer_(layer)
{
}

QCoro::Task<> MediaPositionEditorModel::load(ItemSession& session, ActivityMediaState* media)
{
    // The model may be destroyed while the coroutine is suspended, so each co_await is followed by
    // a check of this pointer before a member is touched.
    QPointer<MediaPositionEditorModel> self(this);
    if (media) {
        auto making = media->thumbnail(asset_, thumbnailSide);
        std::optional<QImage> image = co_await making;
        if (!self)
            co_return;
        if (image)
            setThumbnail(std::move(*image));
    }
    auto reading = session.track();
    std::shared_ptr<const LoadedTrack> track = co_await reading;
    if (!self)
        co_return;
    // An empty blob, a failed read and an undecodable one all come as no points.
    if (!track || track->points.empty()) {
        // Still marks the loading as ended and emits changed(), but builds no resolver, so
        // result() falls back on the initial position.
        setTrack(nullptr);
        co_return;
    }
    // The work shares ownership of the track, whose points it reads, but holds the repository by
    // bare address: that one has to stay alive until the work ends.
    SqliteActivityRepository* repository = &session.hub().repository();
    auto recording = offMainThread([repository, track, id = session.identity().id] {
        return RecordedTimes::ofCopy(*repository, id, track->points);
    });
    auto recorded = co_await recording;
    if (!self)
        co_return;
    // A failed reading of the times passes null, and the track's own points then place the photo.
    setTrack(&track->points, track->partStarts, recorded ? &*recorded.value : nullptr);
}

void MediaPositionEditorModel::setTrack(const Track* points, std::span<const std::size_t> partStarts,
                                        const Track* recorded)
{
    if (points) {
        points_ = *points;
        // Only the resolver uses the recorded points; the profile is built from the track's own,
        // so timeText() can show another time than the one that placed the photo.
        resolver_ = std::make_unique<MediaTrackResolver>(recorded ? *recorded : points_, partStarts);
        profile_ = ElevationProfileBuilder::simplify(ElevationProfileBuilder::build(points_, partStarts),
                                                     profileMaximumPoints, 1.0);
        // An earlier manual position wins over the automatic one and is taken as it is, without
        // the clamping of dragTo(). With neither, the marker starts at 0 m and stays automatic.
        if (initialManualMeters_) {
            meters_ = *initialManualMeters_;
            manual_ = true;
        } else {
            meters_ = autoMeters().value_or(0);
            manual_ = false;
        }
    }
    loaded_ = true;
    emit changed();
}

void MediaPositionEditorModel::setThumbnail(QImage image)
{
    thumbnail_ = std::move(image);
    emit changed();
}

void MediaPositionEditorModel::setLayer(MapLayer layer)
{
    if (layer == layer_)
        return;
    layer_ = layer;
    emit changed();
}

// Leaves the location out, so the answer is what the capture time gives by itself; gpsMeters()
// does the reverse.
std::optional<double> MediaPositionEditorModel::timeMeters() const
{
    if (!resolver_ || !asset_.creationDate)
        return std::nullopt;
    return resolver_->resolveDistance(std::nullopt, asset_.creationDate, std::nullopt, std::nullopt);
}

std::optional<double> MediaPositionEditorModel::gpsMeters() const
{
    if (!resolver_ || !asset_.location)
        return std::nullopt;
    return resolver_->resolveDistance(std::nullopt, std::nullopt, asset_.location->latitude,
                                      asset_.location->longitude);
}

// Gives the resolver both clues at once and leaves the choice between them to it. Latitude and
// longitude are passed together or not at all.
std::optional<double> MediaPositionEditorModel::autoMeters() const
{
    if (!resolver_)
        return std::nullopt;
    return resolver_->resolveDistance(std::nullopt, asset_.creationDate,
                                      asset_.location ? std::optional(asset_.location->latitude) : std::nullopt,
                                      asset_.location ? std::optional(asset_.location->longitude) : std::nullopt);
}

std::optional<Coordinate> MediaPositionEditorModel::positionCoordinate() const
{
    if (!resolver_)
        return std::nullopt;
    const MediaTrackResolver::Coordinate c = resolver_->coordinate(meters_);
    return Coordinate{c.latitude, c.longitude};
}

// The flag counts as a change of its own: aligning on a time that gives the 5000 m already shown
// keeps the metres but turns automatic into manual, and listeners must hear of it.
void MediaPositionEditorModel::setPosition(double meters, bool manual)
{
    if (meters == meters_ && manual == manual_)
        return;
    meters_ = meters;
    manual_ = manual;
    emit changed();
}

void MediaPositionEditorModel::dragTo(double kilometres)
{
    // On a 12000 m track, -0.3 km gives 0 and 13 km gives 12000. Zero comes first in std::max so
    // that a NaN also ends as 0; without a track the total is 0 and so is the result.
    setPosition(std::min(std::max(0.0, kilometres * 1000), totalDistance()), true);
}

void MediaPositionEditorModel::alignOnTime()
{
    // The position found is stored as manual, so result() hands it back as a fixed distance.
    // Without an answer nothing changes.
    if (const auto m = timeMeters())
        setPosition(*m, true);
}

void MediaPositionEditorModel::alignOnGps()
{
    if (const auto m = gpsMeters())
        setPosition(*m, true);
}

void MediaPositionEditorModel::resetToAuto() { setPosition(autoMeters().value_or(0), false); }

std::optional<double> MediaPositionEditorModel::result() const
{
    // Without a track to place it on, the item keeps what it had.
    if (!showsTrack())
        return initialManualMeters_;
    return manual_ ? std::optional(meters_) : std::nullopt;
}

// ---- Texts

QString MediaPositionEditorModel::takenAtText() const
{
    if (!asset_.creationDate)
        return {};
    return QStringLiteral("Pris à ") + hoursMinutes(*asset_.creationDate);
}

QString MediaPositionEditorModel::warningText(double distanceMeters)
{
    // Negated so that a NaN gives no warning either. Exactly 80 m gives none; 80.9 m does, and
    // reads "80 m" because the figure is truncated.
    if (!(distanceMeters > gpsWarningMeters))
        return {};
    return QStringLiteral("GPS à %1 m de la trace").arg(static_cast<long long>(std::trunc(distanceMeters)));
}

QString MediaPositionEditorModel::gpsWarningText() const
{
    if (!asset_.location || !resolver_)
        return {};
    const std::optional<double> d = resolver_->distanceToTrack(asset_.location->latitude, asset_.location->longitude);
    return d ? warningText(*d) : QString();
}

QString MediaPositionEditorModel::kilometresText(double meters)
{
    return QString::fromStdString(fmt::format("{:.1f} km", meters / 1000));
}

QString MediaPositionEditorModel::distanceText() const { return kilometresText(meters_); }

// Takes the first point at or beyond `meters` and interpolates from the one before, so the profile
// must be in order of distance. Between 100 m (altitude 50) and 200 m (altitude 70), 125 m gives f
// = 0.25 and altitude 55.
MediaPositionEditorModel::ProfileValues MediaPositionEditorModel::profileValues(const ElevationProfile& profile,
                                                                               double meters)
{
    ProfileValues values;
    if (profile.empty())
        return values;
    const ElevationProfilePoint* prev = &profile.front();
    for (const ElevationProfilePoint& cur : profile) {
        if (cur.distanceFromStart >= meters) {
            // At the first point prev and cur are the same, so the span is 0: a position at or
            // before the start takes that point's values without a division by zero.
            const double span = cur.distanceFromStart - prev->distanceFromStart;
            const double f = span > 0 ? (meters - prev->distanceFromStart) / span : 0;
            values.altitude = prev->altitude + (cur.altitude - prev->altitude) * f;
            if (prev->timestamp && cur.timestamp)
                values.time = *prev->timestamp + (*cur.timestamp - *prev->timestamp) * f;
            else
                values.time = prev->timestamp ? prev->timestamp : cur.timestamp;
            return values;
        }
        prev = &cur;
    }
    // Past the last point, its values hold.
    values.altitude = profile.back().altitude;
    values.time = profile.back().timestamp;
    return values;
}

QString MediaPositionEditorModel::timeText() const
{
    const ProfileValues v = profileValues(profile_, meters_);
    return v.time ? hoursMinutes(*v.time) : QString();
}

QString MediaPositionEditorModel::altitudeText() const
{
    const ProfileValues v = profileValues(profile_, meters_);
    if (!v.altitude)
        return {};
    // Halves round away from zero, so 1234.5 reads "1235 m".
    return QStringLiteral("%1 m").arg(static_cast<long long>(std::round(*v.altitude)));
}

QString MediaPositionEditorModel::modeText() const
{
    return manual_ ? QStringLiteral("Position manuelle") : QStringLiteral("Auto");
}

} // namespace corvel
