#pragma once
// What the route screen derives from a route's track and stages, without Qt:
// the per-point series, the cleaning of stored stages, the elevation plot's
// points and window, the stage limits and cuts, dating one stage per day,
// merging a removed stage into its neighbour, the information cards and the
// stage date texts. Pure; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Platform/ZonedCalendar.h"
#include "CorvelCore/Track/ActivityStats.h"
#include "CorvelCore/Track/Stage.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel::RouteMath {

/// One entry per track point: cumulative distance (m), altitude with gaps
/// filled (m), cumulative climb over the smoothed altitudes with a 3 m dead band (m).
/// The step into each of `partStarts` covers no ground, as in stageStats().
struct Series {
    std::vector<double> dists;
    std::vector<double> alts;
    std::vector<double> cumGain;
};
Series series(const Track& points, std::span<const std::size_t> partStarts = {});

/// The stored stages as the screen keeps them: sorted by order (stable), the
/// first of each identifier, only ranges 0 ≤ start < end < n. `dropped` tells
/// whether a stage was left out, in which case the orders are renumbered.
struct CleanedStages {
    std::vector<Stage> stages;
    bool dropped = false;
};
CleanedStages cleanStages(std::vector<Stage> stored, std::size_t pointCount);

/// The in-memory stage of a route without stages: "Étape 1" over the whole track.
Stage wholeRouteStage(const Uuid& routeId, std::size_t pointCount, Date now = corvel::now());

/// One point of the elevation plot: the track point's index, km, metres.
struct PlotPoint {
    std::int64_t id = 0;
    double km = 0;
    double alt = 0;
    friend bool operator==(const PlotPoint&, const PlotPoint&) = default;
};
/// Every (n / 700)-th point from 0 when n ≥ 700 (else every point), ending at the last.
std::vector<PlotPoint> plotPoints(const std::vector<double>& dists, const std::vector<double>& alts);

/// The km range the plot shows.
std::pair<double, double> visibleKmRange(double totalKm, std::optional<double> zoomSpanKm, double centerKm);

/// A field of the stage alerts: "," reads as "."; anything but a plain number
/// (spaces, units, letters, empty) is unreadable and gives 0.
double distanceLimitMetres(std::string_view text);
double climbLimitMetres(std::string_view text);

/// The last stage cut once at the first point where a limit is reached; none
/// when nothing can be cut. The first part keeps the stage's identifier, name,
/// notes, cover and start connector, the second its off-track end and end
/// connector; the planned date is dropped.
std::optional<std::vector<Stage>> cutLastStage(const std::vector<Stage>& stages, const std::vector<double>& dists,
                                               const std::vector<double>& cumGain, double distanceLimit,
                                               double climbLimit, const Uuid& routeId, Date now = corvel::now());

/// The whole route cut again from its start, "Étape 1", "Étape 2", …; none
/// when nothing can be cut.
std::optional<std::vector<Stage>> recalculateStages(std::size_t pointCount, const std::vector<double>& dists,
                                                    const std::vector<double>& cumGain, double distanceLimit,
                                                    double climbLimit, const Uuid& routeId,
                                                    Date now = corvel::now());

/// Stage i planned for the midnight i calendar days after the day of `date`.
std::vector<Stage> dateStages(std::vector<Stage> stages, Date date, const ZonedCalendar& calendar);
/// The midnight that starts the day of `date`.
std::optional<Date> startOfDay(Date date, const ZonedCalendar& calendar);

/// Stage `index` removed, its range given to the previous stage (or to the
/// next one when it is the first); none when there is nothing to remove.
std::optional<std::vector<Stage>> removeStage(std::vector<Stage> stages, std::size_t index);

/// Spaces and tabs removed at both ends; line breaks stay.
std::string trimSpacesAndTabs(std::string_view text);

/// The stage's start connector, its clamped slice of the track, its end connector.
Track stagePoints(const Stage& stage, const Track& points);
/// The figures of stagePoints(): the step into each of the track's
/// `partStarts` within the stage's slice covers no ground, as in the track's
/// own statistics; the steps to and from the connectors count.
ActivityStats stageStats(const Stage& stage, const Track& points, std::span<const std::size_t> partStarts);

/// One card of the Informations section.
struct InfoCard {
    std::string icon;
    std::string value;
    std::string label;
    friend bool operator==(const InfoCard&, const InfoCard&) = default;
};
/// Distance, climb, stage count and, when the first stage is dated, the start.
std::vector<InfoCard> infoCards(const std::vector<Stage>& stages, const Track& points,
                                std::span<const std::size_t> partStarts = {});
/// The cards from the stages' distances (km) and climbs (m), in stage order.
std::vector<InfoCard> infoCards(const std::vector<double>& stageKm, const std::vector<double>& stageGain,
                                std::optional<Date> start);

/// "mer. 12 mars": the stage lists' date.
std::string stageDateText(Date date);
/// "12 mars 2025": the Informations section's start date.
std::string mediumDateText(Date date);

/// The base layer's raw value for a stored one: unknown values and the
/// overlay-only slope layer give "ign_scan25".
std::string baseLayerRaw(std::string_view stored);

/// The drag of a height handle: each change applies only the movement since the
/// previous one, clamped to the bounds.
struct HeightDrag {
    double accum = 0;
    double changed(double height, double translation, double low, double high);
    void ended() { accum = 0; }
};

/// "Le parcours sera retourné et ses 3 étape(s) supprimées."
std::string reverseMessage(std::size_t stageCount);
/// "Scinder crée deux parcours et supprime les 1 étape(s) (…)."
std::string splitMessage(std::size_t stageCount);

} // namespace corvel::RouteMath
