#pragma once
// The rules of an activity's segments that the screen applies around the
// cutting rules of TrackSegmentBuilder: the value typed in a custom cut, the
// distance of each point from the start, the point nearest a distance along
// the track, the segment a drag across the profile makes, and the stretch of
// a segment. Pure functions, any thread.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvelCore/Track/TrackPoint.h"
#include "CorvelCore/Track/TrackSegment.h"

namespace corvel::SegmentRules {

/// The value of a custom cut: every comma read as a point, then the whole
/// text a decimal number (an optional sign, digits with at most one decimal
/// point, an optional exponent; nothing before or after), finite and above 0.
/// "2,5" and "2.5" give 2.5; "", "0", "-1", " 2", "inf", "nan", "0x10" nothing.
std::optional<double> parseCutValue(std::string_view text);

/// The point whose distance from the start is nearest `metres`, by bisection:
/// none without distances, the earlier point only when strictly nearer (a tie
/// goes to the later point); beyond the ends, the first or the last point.
std::optional<std::size_t> nearestPointIndex(std::span<const double> cumulative, double metres);

/// The segment a range of the profile makes (new identifier, named after the
/// two distances given, no phase), or none when the two ends snap to the same
/// point or the start snaps after the end.
std::optional<TrackSegment> segmentForRange(std::span<const double> cumulative, double fromMetres,
                                            double toMetres);

/// The distances from the start at a segment's first and last points, both
/// indices clamped to the track (the last never before the first); none
/// without distances.
std::optional<std::pair<double, double>> distanceRange(std::span<const double> cumulative,
                                                       const TrackSegment& segment);

} // namespace corvel::SegmentRules
