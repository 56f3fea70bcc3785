#pragma once
// Reverse geocoding over the Nominatim "reverse" endpoint, in French: gives
// placemarks for a coordinate, or throws GeocodingError. Synchronous, for worker threads; keeps no state.

#include <string>
#include <string_view>
#include <vector>

#include "CorvelCore/Import/Placemark.h"
#include "CorvelCore/Platform/ComponentError.h"
#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelCore/Platform/ServiceHosts.h"

namespace corvel {

enum class GeocodingErrorKind {
    network,      ///< the service could not be reached or the connection broke
    serviceError, ///< the service answered with a status other than 200
    badAnswer,    ///< the answer is not the expected JSON
};

std::string_view errorKindName(GeocodingErrorKind kind) noexcept;
/// French sentence for the user and the console line.
std::string_view localizedDescription(GeocodingErrorKind kind) noexcept;

using GeocodingError = ComponentError<GeocodingErrorKind>;

class NominatimGeocoder {
public:
    struct Configuration {
        /// Scheme and host, no trailing slash; by default the configured one.
        std::string baseUrl = configuredServiceHosts().nominatim;
        std::string language = "fr";
    };

    NominatimGeocoder();
    explicit NominatimGeocoder(Configuration configuration, const HttpClient& client = HttpClient::shared());

    /// The places at a coordinate: one placemark, or none when the service
    /// knows nothing there.
    std::vector<Placemark> reverseGeocode(double latitude, double longitude) const;

    /// Reads a "jsonv2" answer; throws GeocodingError(badAnswer) when it is not one.
    static std::vector<Placemark> placemarks(std::string_view body);

private:
    Configuration configuration_;
    const HttpClient& client_;
};

} // namespace corvel
