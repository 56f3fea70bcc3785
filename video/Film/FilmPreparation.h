#pragma once
// What a track film prepares once before its first frame: the decimated
// track with its distances and smoothed series, the pauses, the bounds and
// flags of what is shown, the framing of the track's region in the frame and
// its projection, the points of interest and media placed along the track,
// and what every frame reuses: the base picture's map scene and the profile.
// Pure and synchronous; the base picture is drawn by the exporter, which fetches its tiles.

#include <functional>
#include <optional>
#include <vector>

#include <QImage>
#include <QPointF>

#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/TrackPoint.h"
#include "CorvelMapKit/View/MapImageExporter.h"
#include "CorvelMapKit/WebMercator.h"
#include "video/Film/FilmSampling.h"
#include "video/Film/FilmSettings.h"
#include "video/Film/TrackVideoRecords.h"

namespace corvel::Film {

/// Frame points from map points: the frame's map rectangle stretched over W × H.
struct FilmProjection {
    double x0 = 0, y0 = 0, mapWidth = 1, mapHeight = 1;
    int width = 0, height = 0;

    QPointF operator()(const Coordinate& c) const noexcept;
};

struct PlacedMedia {
    TrackVideoMedia media;
    double dist = 0; ///< metres along the track where its insert plays
};

struct PreparedTrack {
    std::size_t givenCount = 0;
    Track points; ///< decimated
    std::vector<Coordinate> coordinates;
    std::vector<double> cumulative;
    Series altitudes;  ///< smoothed
    Times times;
    Series heartRates; ///< smoothed
    double total = 0;
    FilmParts parts; ///< of the kept points: the series and the map line are drawn part by part
    std::vector<PauseInterval> pauses;
    double heartMin = 0, heartMax = 1, altitudeMin = 0, altitudeMax = 1;
    bool showHeartRate = false;
    bool showProfile = false;
    QRectF profileRect; ///< empty without a profile
    MapRect trackMapRect;
    MapRect frameMapRect;
    FilmProjection projection;
    std::vector<QPointF> projected;
    std::vector<FilmPOI> pois; ///< kept ones, by distance, with their frames
    std::vector<PlacedMedia> media; ///< by distance, equal ones in the given order
};

/// The union of the coordinates' map points grown by 12 % plus one point on each side.
MapRect fittingMapRect(const std::vector<Coordinate>& coordinates);
/// The map rectangle of the whole frame that puts `track` in the trace zone.
MapRect frameMapRect(const MapRect& track, const LayoutZone& trace, int width, int height);

/// Decimation of the track's lines (`TrackGeometry`: no stray point), their
/// ground distances, series, pauses (of all the given points), bounds and
/// framing of the lines, points of interest and media. Throws
/// `TrackVideoError(noTrack)` for fewer than two points or no length;
/// `logStart` is called after decimation, before that check.
PreparedTrack prepareTrack(const Track& points, const std::vector<TrackVideoMedia>& media, const VideoConfig& config,
                           const PauseRule& pauseRule,
                           const std::function<void(const PreparedTrack&)>& logStart = {});

/// The film's base picture as a view of a map scene: the frame's camera over
/// W × H points, the layer's tiles on white, the whole track in red over its
/// white casing, the point-of-interest diamonds and the media badges as
/// markers, and the layer's attribution; drawn as one picture.
MapImageExporter::ViewRequest baseView(const PreparedTrack& track, const VideoConfig& config);
/// The profile picture of the profile rectangle's size; null without a profile.
QImage drawProfileImage(const PreparedTrack& track, double s);

} // namespace corvel::Film
