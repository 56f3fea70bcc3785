/*
 * Chooses a name for a point of interest from data its caller already holds, and formats the
 * matching French log lines. A placemark gives a name directly, while search items are ranked by
 * name match and then distance, the result being an index into the caller's list. When nothing
 * qualifies, the choosing functions return no value.
 */
#include "CorvelCore/Import/POISuggestion.h"

#include <cmath>

#include <fmt/format.h>

#include "CorvelCore/Platform/Text.h"

namespace corvel::POISuggestion {

// Tests presence, not emptiness; `NominatimGeocoder::placemarks` stores no empty names.
std::optional<std::string> cityName(const Placemark& placemark)
{
    if (placemark.locality)
        return placemark.locality;
    if (placemark.subLocality)
        return placemark.subLocality;
    return placemark.name;
}

std::optional<std::string> areaOfInterest(const Placemark& placemark)
{
    // Only the first entry counts: if it is empty, later ones are not tried.
    if (placemark.areasOfInterest && !placemark.areasOfInterest->empty()
        && !placemark.areasOfInterest->front().empty())
        return placemark.areasOfInterest->front();
    return std::nullopt;
}

std::string_view queryWord(TrackPOI::Kind kind) noexcept
{
    switch (kind) {
    case TrackPOI::Kind::pass: return "col";
    case TrackPOI::Kind::summit: return "sommet";
    case TrackPOI::Kind::city:
    case TrackPOI::Kind::other: break;
    }
    return "lieu";
}

std::optional<std::size_t> chooseCandidate(const std::vector<SearchItem>& items, std::string_view word)
{
    // An item without a distance is never near, which is what lets `nearest` dereference the
    // distances it compares.
    const auto near = [](const SearchItem& item) {
        return item.distanceMetres && *item.distanceMetres < candidateRadiusMetres;
    };
    const auto nearest = [&](auto&& accept) {
        std::optional<std::size_t> best;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!near(items[i]) || !accept(items[i]))
                continue;
            // The strict comparison keeps the earlier item on a tie.
            if (!best || *items[i].distanceMetres < *items[*best].distanceMetres)
                best = i;
        }
        return best;
    };
    // With the word "col", "Lac" at 200 m loses to "Col A" at 900 m; were "Col A" at 3,000 m, it
    // would be out and "Lac" chosen.
    if (auto named = nearest([&](const SearchItem& item) {
            return Text::localizedStandardContains(item.name.value_or(std::string()), word);
        }))
        return named;
    return nearest([](const SearchItem&) { return true; });
}

std::string areaOfInterestLine(std::string_view area)
{
    return fmt::format("Suggestion via areasOfInterest : {}", area);
}

std::string searchLine(std::string_view word, std::size_t results)
{
    return fmt::format("Recherche « {} » : {} résultats", word, results);
}

std::string retainedLine(std::string_view name, double distanceMetres)
{
    // Cutting keeps 2,999.9 m at 2999, where rounding would show the excluded 3000.
    return fmt::format("Suggestion retenue : {} (à {} m)", name, static_cast<long long>(std::trunc(distanceMetres)));
}

std::string geocodingFailedLine(std::string_view description)
{
    return fmt::format("Géocodage inverse en échec : {}", description);
}

std::string searchFailedLine(std::string_view description)
{
    return fmt::format("MKLocalSearch en échec : {}", description);
}

} // namespace corvel::POISuggestion
