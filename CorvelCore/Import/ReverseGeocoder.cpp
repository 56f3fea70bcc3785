/*
 * Finds one short name for a pair of coordinates. placeName looks under cacheKey first; on a miss
 * it waits for its slot, asks the geocoder, lets pickName choose from the first placemark and
 * stores the outcome under the same key. mutex_ guards the cache in two separate short sections,
 * one before the request and one after it.
 */
#include "CorvelCore/Import/ReverseGeocoder.h"

#include <array>

#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/Text.h"

namespace corvel {

namespace {
// Searched as substrings of lowercased text, so the entries must be lower case themselves; gîte is
// listed with and without its accent.
constexpr std::array<std::string_view, 6> shelterWords{"refuge", "cabane", "chalet-refuge", "bivouac", "gîte", "gite"};
}

ReverseGeocoder::ReverseGeocoder(const NominatimGeocoder& geocoder, GeocodeThrottler& throttler)
    : geocoder_(geocoder), throttler_(throttler)
{
}

ReverseGeocoder& ReverseGeocoder::shared()
{
    // Built before instance, which keeps a reference to it, and so destroyed after it.
    static const NominatimGeocoder geocoder;
    static ReverseGeocoder instance(geocoder, GeocodeThrottler::shared());
    return instance;
}

std::string ReverseGeocoder::cacheKey(double latitude, double longitude, bool preferArea)
{
    // Three decimals are steps of about 111 m in latitude: 45.83261 and 45.83298 both give 45.833.
    // The flag is part of the key because the two orders of preference can choose different names.
    return Numbers::formatFixed(latitude, 3) + "," + Numbers::formatFixed(longitude, 3) + ","
        + (preferArea ? "1" : "0");
}

std::optional<std::string> ReverseGeocoder::shelterName(const Placemark& placemark)
{
    std::vector<const std::string*> candidates;
    if (placemark.name)
        candidates.push_back(&*placemark.name);
    if (placemark.areasOfInterest)
        for (const auto& area : *placemark.areasOfInterest)
            candidates.push_back(&area);
    for (const std::string* candidate : candidates) {
        const std::string lower = Text::lowercased(*candidate);
        for (auto word : shelterWords)
            if (lower.find(word) != std::string::npos)
                return *candidate;
    }
    return std::nullopt;
}

std::optional<std::string> ReverseGeocoder::pickName(const Placemark& placemark, bool preferArea)
{
    // A list that is present but empty counts as no area, which keeps front() off an empty vector.
    const bool hasArea = placemark.areasOfInterest && !placemark.areasOfInterest->empty();
    if (preferArea && hasArea)
        return placemark.areasOfInterest->front();
    if (!preferArea)
        if (auto shelter = shelterName(placemark))
            return shelter;
    if (placemark.locality)
        return placemark.locality;
    if (placemark.subLocality)
        return placemark.subLocality;
    if (hasArea)
        return placemark.areasOfInterest->front();
    if (placemark.inlandWater)
        return placemark.inlandWater;
    return placemark.name;
}

std::optional<std::string> ReverseGeocoder::placeName(double latitude, double longitude, bool preferArea)
{
    const std::string key = cacheKey(latitude, longitude, preferArea);
    {
        std::lock_guard lock(mutex_);
        if (const auto it = cache_.find(key); it != cache_.end()) {
            // An empty string records that no name was found, so the place is not asked for again.
            if (it->second.empty())
                return std::nullopt;
            return it->second;
        }
    }
    throttler_.waitForSlot();
    std::vector<Placemark> placemarks;
    try {
        placemarks = geocoder_.reverseGeocode(latitude, longitude);
    } catch (const GeocodingError& error) {
        consoleLine("Corvel: reverse geocode failed (" + Numbers::format(latitude) + "," + Numbers::format(longitude)
                    + "): " + std::string(localizedDescription(error.kind())));
        return std::nullopt;
    }
    std::optional<std::string> name;
    if (!placemarks.empty())
        name = pickName(placemarks.front(), preferArea);
    std::lock_guard lock(mutex_);
    cache_[key] = name.value_or("");
    return name;
}

} // namespace corvel
