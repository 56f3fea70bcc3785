#pragma once
// Short French place names of coordinates: a mountain hut when the place is
// one, else the town, the district, an area of interest, a body of water or
// the place's own name. Answers are cached for the life of the process (also
// the absence of a name); every request passes the geocoding throttle. A
// failure gives no name, writes one console line and is not cached.
//
// Thread-safe: the cache is locked only while read or written, never while
// waiting for the throttle or the network, so two calls for the same place
// may both ask.

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "CorvelCore/Import/GeocodeThrottler.h"
#include "CorvelCore/Import/NominatimGeocoder.h"
#include "CorvelCore/Import/Placemark.h"

namespace corvel {

class ReverseGeocoder {
public:
    ReverseGeocoder(const NominatimGeocoder& geocoder, GeocodeThrottler& throttler);

    /// Over the default service and the shared throttle.
    static ReverseGeocoder& shared();

    /// `preferArea`: an area of interest comes before the town (via points).
    std::optional<std::string> placeName(double latitude, double longitude, bool preferArea);

    static std::string cacheKey(double latitude, double longitude, bool preferArea);
    static std::optional<std::string> pickName(const Placemark& placemark, bool preferArea);
    static std::optional<std::string> shelterName(const Placemark& placemark);

private:
    const NominatimGeocoder& geocoder_;
    GeocodeThrottler& throttler_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::string> cache_;
};

} // namespace corvel
