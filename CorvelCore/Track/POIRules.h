#pragma once
// The rules of an activity's points of interest that the section and its
// editor apply: where a saved point goes in the list, the texts of a position,
// the position a click on the editor's profile gives, the altitude at a
// distance, and when a name may be saved. Pure functions, any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/TrackPOI.h"

namespace corvel::POIRules {

/// Removes every point with the saved point's identifier, appends the saved
/// point and sorts by position, stably: a point saved at the position of
/// others comes after them.
std::vector<TrackPOI> upsert(std::vector<TrackPOI> points, TrackPOI saved);
/// Every point with that identifier removed, the others in their order.
std::vector<TrackPOI> remove(std::vector<TrackPOI> points, const Uuid& id);

/// The row's position: "km 0.5" (a point as separator, one decimal).
std::string rowPosition(double metres);
/// The editor's readout: "12.3 km".
std::string readout(double metres);
/// The altitude readout: the metres rounded half away from zero, "1235 m".
std::string altitudeText(double metres);

/// A position taken from the profile, in kilometres, limited to 0 … total
/// metres; a value that is not a number counts as 0.
double positionFromChart(double kilometres, double totalMetres);
/// The altitude at a distance: interpolated between the two profile points
/// around it, the first point's before it, the last point's beyond the end;
/// none for an empty profile.
std::optional<double> altitudeAt(const ElevationProfile& profile, double metres);

/// The name with blanks and line breaks trimmed from both ends.
std::string trimmedName(std::string_view name);
/// "Valider" is offered only for a name that is not blank.
bool canCommit(std::string_view name);

} // namespace corvel::POIRules
