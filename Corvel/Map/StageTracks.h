#pragma once
// The tracks of a staged route map: the route coloured stage by stage, and the
// off-track connectors in orange under three fixed identifiers. Pure.

#include <array>
#include <span>
#include <vector>

#include "CorvelCore/Track/Stage.h"
#include "CorvelMapKit/View/TrackPolylines.h"

namespace corvel::StageTracks {

/// "11111111-…", "22222222-…" and "33333333-…", made once.
const std::array<Uuid, 3>& connectorIds();

/// The route's track: without stages or points its type's uniform colour;
/// otherwise one colour per point, gray outside every stage, palette colour
/// i mod 4 over stage i's clamped range (a later stage overwriting an earlier);
/// each of `partStarts` (the track's parts) opens a line of its own, or the
/// track is drawn as `lines` when given (`TrackGeometry::lines`).
TrackLine stageTrack(const Uuid& activityId, ActivityType type, std::span<const Coordinate> coords,
                     std::span<const Stage> stages, std::span<const std::size_t> partStarts = {},
                     std::span<const std::pair<std::size_t, std::size_t>> lines = {});

/// One orange track per connector of 2 points or more, identifier i mod 3 of its position i.
std::vector<TrackLine> connectorTracks(ActivityType type, std::span<const std::vector<Coordinate>> connectors);

} // namespace corvel::StageTracks
