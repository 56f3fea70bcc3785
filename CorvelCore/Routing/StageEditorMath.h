#pragma once
// The stage editor's rules without Qt, over the route's track, its cumulative
// distances and its stages in order: the part of the route the editor shows
// around the stage, the title, the elevation chart's points, domain and
// handles, the off-track arrival's nearest track point, the connectors that
// count in the stage, and the figures with their French texts.
//
// Every index read here is checked or clamped: a stored stage whose indices
// lie outside the track, an empty track or an empty shown range give empty
// results, never a read past the end.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "CorvelCore/Track/Coordinate.h"
#include "CorvelCore/Track/Stage.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel::StageEditorMath {

/// How far the shown range reaches before and after the stage.
inline constexpr double windowMargin = 3000;
/// Of the shown range's length: a drag that starts farther than this from both handles moves nothing.
inline constexpr double handlePickFraction = 0.12;
inline constexpr double mapHeightMin = 160;
inline constexpr double mapHeightMax = 700;

enum class Handle { start, end };

/// One point of the elevation chart.
struct PlotPoint {
    int id = 0;
    double km = 0;
    double alt = 0;
    /// "avant", "etape", "apres", "depart" or "arrivee".
    std::string region;

    friend bool operator==(const PlotPoint&, const PlotPoint&) = default;
};

/// The smallest index whose distance is at least `distance`; the last index
/// beyond the end; 0 with fewer than 2 entries.
std::int64_t indexAtOrAfter(std::span<const double> dists, double distance);
/// The track index nearest to `distance`; halfway gives the later point; 0 with fewer than 2 entries.
std::int64_t nearestIndex(std::span<const double> dists, double distance);
/// The point of `points[from … to]` nearest to `place` in squared raw degrees;
/// the first of equally near points wins; indices outside the track are
/// skipped; `from` when none is valid.
std::int64_t nearestTrackIndex(std::span<const TrackPoint> points, std::int64_t from, std::int64_t to,
                               Coordinate place);

/// The stages with their indices brought into the track (`0 ≤ start ≤ end ≤ count − 1`);
/// unchanged for an empty track.
std::vector<Stage> clampedToTrack(std::vector<Stage> stages, std::size_t pointCount);

struct ShownRange {
    std::int64_t w0 = 0;
    std::int64_t w1 = 0;
    friend bool operator==(const ShownRange&, const ShownRange&) = default;
};
/// The stage and up to 3 km of route on each side, never beyond the previous
/// stage's start or the next stage's end; none without distances or stage.
std::optional<ShownRange> shownRange(std::span<const double> dists, std::span<const Stage> stages,
                                     std::int64_t stageIndex);

/// "Départ → Nom", "Nom", or "Étape 3" when the stage's trimmed name is empty.
std::string title(std::span<const Stage> stages, std::int64_t stageIndex, const std::string& routeDepartureName);

/// ⌊(w1 − w0) / 600⌋, and 1 when that is below 2.
std::int64_t chartStep(std::int64_t w0, std::int64_t w1);

/// The chart's route points: "avant", "etape", "apres", each region taking
/// every step-th index and always its last; ids from 0.
std::vector<PlotPoint> profilePlotPoints(std::span<const TrackPoint> points, std::span<const double> dists,
                                         const Stage& stage, std::int64_t w0, std::int64_t w1);

/// The current stage's own departure connector; else, after a stage that ends
/// off the track, the straight pair from that place to the stage's first point.
Track departureConnectorPoints(std::span<const Stage> stages, std::int64_t stageIndex,
                               std::span<const TrackPoint> points);
/// The next day's departure from this stage's off-track arrival: the next
/// stage's start connector, else the arrival connector reversed; empty without
/// an arrival or a next stage.
Track nextDepartureConnectorPoints(std::span<const Stage> stages, std::int64_t stageIndex);
/// The chart's connector points: the departure ending at the stage's start,
/// the arrival starting at its end; ids from 1,000,000. A point without
/// altitude takes the last one met, else the joined track point's.
std::vector<PlotPoint> connectorPlotPoints(std::span<const double> dists, std::span<const Stage> stages,
                                           std::int64_t stageIndex, std::span<const TrackPoint> points);

/// The distance axis in kilometres, widened to the connectors; 0 … 1 for an empty range.
std::pair<double, double> chartDomain(std::span<const double> dists, std::int64_t w0, std::int64_t w1,
                                      std::span<const PlotPoint> connectorPoints);

/// Whether the stage at `stageIndex` has a start handle (not the first) and an end handle (not the last).
bool hasStartHandle(std::span<const Stage> stages, std::int64_t stageIndex);
bool hasEndHandle(std::span<const Stage> stages, std::int64_t stageIndex);

/// The handle a drag starting at `metres` takes: the nearer one within 0.12 ×
/// the shown range's length, the start on a tie; none otherwise.
std::optional<Handle> pickHandle(std::span<const double> dists, std::span<const Stage> stages,
                                 std::int64_t stageIndex, std::int64_t w0, std::int64_t w1, double metres);
/// Moves the boundary of `handle` to track index `index` (kept at least one
/// interval inside both stages that share it), in both stages; gives the index
/// set, none when the handle does not exist.
std::optional<std::int64_t> moveBoundary(std::vector<Stage>& stages, std::int64_t stageIndex, Handle handle,
                                         std::int64_t index);

/// What the stage counts: departure connector, its slice of the track, arrival connector.
struct Figures {
    double distance = 0;
    double elevationGain = 0;
    double elevationLoss = 0;
    double movingDuration = 0;
    friend bool operator==(const Figures&, const Figures&) = default;
};
/// `dists`, when given (one per point), gives the slice's steps without recomputing them.
Figures stageFigures(std::span<const Stage> stages, std::int64_t stageIndex, std::span<const TrackPoint> points,
                     std::span<const double> dists = {});

/// Half away from zero: 2.5 → 3, −2.5 → −3.
std::int64_t roundHalfAway(double value) noexcept;
/// "%dh%02d" of the minutes rounded half away from zero.
std::string durationText(double seconds);
/// "12.3 km" (metres in, one decimal).
std::string kilometresText(double metres);
/// "+13 m".
std::string gainText(double metres);
/// "−12 m", with U+2212.
std::string lossText(double metres);

/// The detour lines of an off-track arrival: the arrival, and with a next
/// stage the next day's departure and the total; empty without an arrival.
std::vector<std::string> detourLines(std::span<const Stage> stages, std::int64_t stageIndex);
/// "Raccord de départ : +… km · +… m D+ — …" of a departure connector.
std::string departureLine(std::span<const TrackPoint> connector);

} // namespace corvel::StageEditorMath
