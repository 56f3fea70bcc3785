#pragma once
// The figures of an activity, computed in this one place from its track, its
// parts, the pause rule and its type: distance, durations, moving time,
// speeds, climb, steepest slope, heart rate and bounding box. Pure functions;
// never fail.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvelCore/Platform/PauseRule.h"
#include "CorvelCore/Track/ActivityStats.h"
#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/DeviceTotals.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel::ActivityStatsCalculator {

/// What an activity's figures depend on besides its track: the pause rule
/// that tells moving from stopped, and the type, whose top speed
/// (PlausibleSpeeds) tells a step from a position error.
struct FigureRule {
    PauseRule pauses;
    ActivityType type = ActivityType::other;

    friend bool operator==(const FigureRule&, const FigureRule&) = default;
};

/// The rule of a route's figures and of the stage editor's lines (stages,
/// connectors): the default pauses and no type, whatever the settings. Their
/// lines are planned, their points mostly untimed: no step of those is a pause
/// or has a speed, so no other rule would count them otherwise.
inline constexpr FigureRule routeFigureRule{PauseRule{}, ActivityType::other};

/// The text the store keeps beside figures computed under `rule`, so that
/// figures computed under another are found and computed again.
std::string stamp(const FigureRule& rule);
/// The stamp of figures a device counted (its distance and timer), which no
/// rule changes and no track can give again.
inline constexpr std::string_view deviceStamp = "device";

/// The one computation of an activity's figures; every screen, page, report,
/// film and statistic reads what it gives, through the store. ActivityStats::zero()
/// for fewer than two points. `partStarts` (ascending) are the points that open
/// a new track or segment; those that are breaks (ElevationProfileBuilder::partBreaks)
/// add no distance and no speed. The duration is the elapsed time, from the
/// first time to the last, pauses and the time between parts included, a
/// clock that jumped (ElevationProfileBuilder::clockJumpSeconds) left out. The
/// moving time is that of the timed steps faster than walking that the pause
/// rule does not call a pause; the average is the distance of those steps over
/// it, and the maximum the best 5 s of them (the whole of them when they last
/// less; see below for positions alone), so never below the average. A position jump (partBreaks) counts in no
/// figure, like a break; a step faster than its leg's top speed is in no speed,
/// and a point the positions prove wrong (reached and left with an acceleration
/// no body makes) in no maximum. Climb, smoothing and slopes run part by part.
/// `device`, what the recording device counted of the same recording, bounds
/// the moving time and the maximum and gives the climb (and a swim's distance);
/// its maximum above what the type reaches is judged alone, its distance,
/// elapsed time and timer standing.
/// Where no device counted these points (a phone, a GPX file, a track drawn or
/// edited; a FIT session or TCX laps of another span), the positions' scatter is no motion: the
/// distance is distancesAcross()'s, which counts no drift where the recorder
/// stood still, and the maximum is held over at least 100 m as well as 5 s,
/// none of it in the first 12 s after the receiver lost the sky (a gap in the
/// fixes), while its fix converges. Where the device counted, the points
/// are taken as it measured them.
/// A track beyond its type as a whole (most of its ground faster than the
/// type goes) has the figures of no type's limit: typeItsSpeedsFit() tells it.
ActivityStats compute(const Track& points, std::span<const std::size_t> partStarts, const FigureRule& rule,
                      const DeviceTotals& device = {});
/// Where the whole track is beyond the type of `rule` (compute() then counts
/// it under no type's limit), the type its speeds fit; nothing otherwise.
std::optional<ActivityType> typeItsSpeedsFit(const Track& points, std::span<const std::size_t> partStarts,
                                             const FigureRule& rule, const DeviceTotals& device = {});
/// The metres the moving time and the average are measured over (the moving
/// timed steps: avgSpeed × movingDuration), when they are under 90 % of the
/// distance: stretches without times carry distance but tell no time, and the
/// surfaces that show the average say what it is of. None otherwise.
std::optional<double> timedStretch(double distance, double movingDuration, double avgSpeed);
/// The part starts within points first … last (both inclusive), counted from
/// `first`, for the statistics of that slice; the slice's own first point opens none.
std::vector<std::size_t> partStartsWithin(std::span<const std::size_t> partStarts, std::size_t first,
                                          std::size_t last);

/// Minimum and maximum latitude and longitude; BoundingBox::zero() for no points.
BoundingBox boundingBox(const Track& points);
/// compute()'s maximum speed, in m/s, under `routeFigureRule`.
double maxSpeed(const Track& points);
/// Elevation gain and loss (both positive), part by part, of the altitudes
/// smoothed along the ground covered, with hysteresis counted both ways and
/// averaged: a track and its reverse climb the same, gain and loss swapped.
std::pair<double, double> elevationGainLoss(const Track& points, std::span<const std::size_t> partStarts = {});
/// elevationGainLoss() (`total`, the same figures) with what it counted up to
/// each point, one per point (a point it leaves out has the count before it):
/// the last is the total up to rounding, and a stretch's share of the climb is
/// the difference of its ends'.
struct ClimbUpTo {
    std::pair<double, double> total;
    std::vector<std::pair<double, double>> upTo;
};
ClimbUpTo elevationGainLossUpTo(const Track& points, std::span<const std::size_t> partStarts = {});
/// Mean and maximum of the heart rates present and above 0; both empty when none is.
std::pair<std::optional<double>, std::optional<double>> heartRates(const Track& points);
/// Largest absolute slope of the elevation profile, in percent; 0 for an empty profile.
double maxSlope(const Track& points, std::span<const std::size_t> partStarts = {});

} // namespace corvel::ActivityStatsCalculator
