#pragma once
// What screens hand the track map view: one `TrackOverlayInput` per track, the
// colour mode that decides how a track is coloured, the builder that turns a
// stored track blob into an input coloured by speed or slope, the handle a
// screen keeps on the map view it embeds, and the name of the notification
// that makes every map view reload its tiles.
//
// The values and the builder are pure and may be used on any thread;
// `MapViewProxy` lives on the main thread, where the map views are.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/Coordinate.h"
#include "CorvelCore/Track/EnumTraits.h"
#include "CorvelCore/Track/SpeedScale.h"
#include "CorvelCore/Track/TrackGeometry.h"
#include "CorvelCore/Track/TrackPoint.h"
#include "CorvelMapKit/WebMercator.h"

namespace corvel {

enum class TrackColorMode { uniform, speed, slope };

std::string_view rawValue(TrackColorMode mode) noexcept;
template <> std::optional<TrackColorMode> fromRawValue<TrackColorMode>(std::string_view text);
template <> std::span<const TrackColorMode> allCases<TrackColorMode>();
/// "Uniforme", "Vitesse", "Pente".
QString label(TrackColorMode mode);

struct TrackOverlayInput {
    Uuid activityId;
    ActivityType activityType = ActivityType::other;
    std::vector<Coordinate> coordinates;
    /// One colour per coordinate (the stretch starting at point i in colour i),
    /// or none for one colour. The map ignores a list of another count or of one colour.
    std::optional<std::vector<QColor>> segmentColors;
    /// The coordinates that open a part of the recording (ascending, never 0):
    /// each part is drawn as its own line, the step into it not at all.
    std::vector<std::size_t> partStarts = {};
    /// The [first, last] coordinate ranges drawn, one line each, when given
    /// (`TrackGeometry::lines`: no break drawn, no stray point); else the parts.
    std::vector<std::pair<std::size_t, std::size_t>> lines = {};

    /// Decodes the stored blob (its `TrackPointCodecError` reaches the caller
    /// unchanged) and colours it by the mode.
    static TrackOverlayInput fromTrackData(std::span<const std::uint8_t> data, const Uuid& activityId,
                                           ActivityType activityType, TrackColorMode colorMode);
    /// The same from a track already decoded, with its parts.
    static TrackOverlayInput fromTrack(const Track& points, std::span<const std::size_t> partStarts,
                                       const Uuid& activityId, ActivityType activityType, TrackColorMode colorMode);
    /// The same from its geometry, drawn as its lines.
    static TrackOverlayInput fromGeometry(const TrackGeometry& geometry, const Uuid& activityId,
                                          ActivityType activityType, TrackColorMode colorMode);

    /// The colours of `count` points by the mode: none for uniform, and for
    /// speed or slope where the track cannot be coloured (too short, a point
    /// without altitude); an empty list for slope over no points. Slopes and
    /// speeds skip the step into each of `partStarts` (the track's parts).
    static std::optional<std::vector<QColor>> makeSegmentColors(const Track& points, std::size_t count,
                                                                ActivityType activityType, TrackColorMode mode,
                                                                std::span<const std::size_t> partStarts = {});

    /// The colour of a slope in percent on the standard scale (4, 8, 12 %;
    /// below −4 % a descent).
    static QColor slopeColor(double slopePercent);
    /// The colour of a speed in the scale's unit (km/h, or knots for sailing).
    static QColor speedColor(double speed, const SpeedScale& scale);

    friend bool operator==(const TrackOverlayInput&, const TrackOverlayInput&) = default;
};

/// A handle shared by a screen and the map view it embeds. The map view puts
/// itself in when it is created; the handle empties when that view is destroyed.
class MapViewProxy {
public:
    MapViewProxy() = default;

    /// Called by the map view: itself, and how to ask it the map rectangle it shows.
    void attach(QObject* mapView, std::function<MapRect()> visibleMapRect);
    QObject* mapView() const noexcept { return mapView_.data(); }
    /// What the map view shows, in map points; none without a map view.
    std::optional<MapRect> visibleMapRect() const;

private:
    QPointer<QObject> mapView_;
    std::function<MapRect()> visibleMapRect_;
};

/// "CorvelReloadMapTiles": the reload-maps command posts it, every map view observes it.
const QString& reloadMapTilesNotification();

} // namespace corvel
