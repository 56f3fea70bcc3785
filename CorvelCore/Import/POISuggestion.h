#pragma once
// The choices of the point-of-interest name suggestion, apart from its
// lookups: the name a town takes from a placemark, the area of interest that
// names another kind, the word searched near the spot, the search's box and
// the candidate kept among its answers, and the lines written to the "poi"
// log. Pure functions, any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvelCore/Import/Placemark.h"
#include "CorvelCore/Track/TrackPOI.h"

namespace corvel::POISuggestion {

/// The local search covers this many metres north–south and east–west around the spot.
inline constexpr double searchBoxMetres = 12'000;
/// A place is a candidate only strictly closer than this to the spot.
inline constexpr double candidateRadiusMetres = 3'000;

/// A town: the placemark's locality, else its sub-locality, else its name.
std::optional<std::string> cityName(const Placemark& placemark);
/// Another kind: the first area of interest, when it is a non-empty text.
std::optional<std::string> areaOfInterest(const Placemark& placemark);
/// "col" for a pass, "sommet" for a summit, "lieu" otherwise.
std::string_view queryWord(TrackPOI::Kind kind) noexcept;

/// One answer of the local search: its name and its distance from the spot (none without location).
struct SearchItem {
    std::optional<std::string> name;
    std::optional<double> distanceMetres;
};

/// The answer kept: among the items closer than 3,000 m whose name contains
/// the word (case and accents aside), else among every item closer than
/// 3,000 m, the nearest; of equally near ones the first in the search's order.
std::optional<std::size_t> chooseCandidate(const std::vector<SearchItem>& items, std::string_view word);

// The log lines of the "poi" category.
std::string areaOfInterestLine(std::string_view area);
std::string searchLine(std::string_view word, std::size_t results);
/// The distance is cut toward zero to whole metres.
std::string retainedLine(std::string_view name, double distanceMetres);
std::string geocodingFailedLine(std::string_view description);
std::string searchFailedLine(std::string_view description);

} // namespace corvel::POISuggestion
