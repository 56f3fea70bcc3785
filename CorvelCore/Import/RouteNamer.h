#pragma once
// A French title for a track from the places it passes: start, one via point
// (three for a loop) and end, reverse-geocoded one after another, composed by
// RouteNameBuilder ("Boucle de …", "Départ de …", "Arrivée à …", "Par …", or
// the places joined by " → ").

#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Import/ReverseGeocoder.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

namespace RouteNameBuilder {

/// Trimmed of white space and line breaks; nothing when absent or blank.
std::optional<std::string> clean(const std::optional<std::string>& text);
/// Appends `text` when present and different from the last element.
void appendDistinct(std::vector<std::string>& list, const std::optional<std::string>& text);

std::optional<std::string> build(const std::optional<std::string>& start,
                                 const std::vector<std::optional<std::string>>& vias,
                                 const std::optional<std::string>& end, bool isLoop);

} // namespace RouteNameBuilder

namespace RouteNamer {

inline constexpr double loopDistance = 500;

/// Nothing for fewer than two points (no request) or when no place has a name.
std::optional<std::string> suggestTitle(const Track& points, ReverseGeocoder& geocoder = ReverseGeocoder::shared());

} // namespace RouteNamer

} // namespace corvel
