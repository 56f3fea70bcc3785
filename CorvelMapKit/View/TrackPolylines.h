#pragma once
// The lines that the track map draws for its tracks: one per track, or one per
// run of equal per-point colours, each with the activity it stands for and its
// colour, in map points. Pure; any thread.

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <QColor>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivityType.h"
#include "CorvelMapKit/TrackOverlayInput.h"
#include "CorvelMapKit/View/MapGeometry.h"

namespace corvel {

struct TrackPolyline {
    std::optional<Uuid> activityId;
    std::optional<ActivityType> activityType; ///< whole-track lines only
    std::optional<QColor> color;
    std::vector<MapPoint> points;
    MapBounds bounds = MapBounds::null();
};

/// The colours a whole track may take: its type's, or the palette colour of its
/// position when several tracks share one type.
struct TrackColoring {
    std::function<QColor(ActivityType)> typeColor;
    std::function<QColor(int)> paletteColor;

    /// The track palette's.
    static TrackColoring standard();
};

/// One track as the map takes it: the screens' track input itself.
using TrackLine = TrackOverlayInput;

/// Runs of equal colours as [first, last] point ranges: a run starts at a point,
/// takes its colour, and ends at the first later point of another colour, which
/// it includes; the last point's own colour starts no run.
std::vector<std::pair<std::size_t, std::size_t>> colorRuns(std::span<const QColor> colors);

/// Whether per-point colours are used: one per coordinate and more than one.
bool usesSegmentColors(const TrackLine& track);

/// The coordinates' map points and their bounds, without activity or colour.
TrackPolyline lineOf(std::span<const Coordinate> coords);

/// The [first, last] point ranges of the parts that `partStarts` (ascending)
/// open among `count` points: one range for none; a start out of range or not
/// after the one before opens nothing.
std::vector<std::pair<std::size_t, std::size_t>> partRanges(std::size_t count, std::span<const std::size_t> partStarts);

/// The [first, last] point ranges a track is drawn as: its `lines` when it has
/// them, else its parts (`partRanges`).
std::vector<std::pair<std::size_t, std::size_t>> lineRanges(const TrackLine& track);

/// The polylines of the tracks that have coordinates, in input order (a later
/// line is drawn over an earlier one); each part of a track is a line of its
/// own, so the step between two parts is never drawn.
std::vector<TrackPolyline> buildPolylines(std::span<const TrackLine> tracks, const TrackColoring& coloring);

} // namespace corvel
