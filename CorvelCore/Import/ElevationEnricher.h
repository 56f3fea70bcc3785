#pragma once
// Altitudes for a track's points from two web elevation services: the IGN
// Géoplateforme altimetry service first, then OpenTopoData (ASTER 30 m) for
// what IGN did not answer. Long tracks are sampled down to 1,200 points and
// the points between samples are interpolated. Every failure only leaves
// points without a new altitude: nothing is thrown and nothing is logged.
//
// A call is synchronous and meant for a worker thread; the enricher keeps no
// state between calls, so several calls may run at once.

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelCore/Platform/ServiceHosts.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

class ElevationEnricher {
public:
    struct Configuration {
        /// By default the configured hosts.
        std::string ignBaseUrl = configuredServiceHosts().ign;
        std::string openTopoDataBaseUrl = configuredServiceHosts().openTopoData;
        /// Pause before each OpenTopoData request after the first (its fair-use rule).
        std::chrono::nanoseconds openTopoDataPause{1'100'000'000};
        std::chrono::milliseconds requestTimeout{30'000};
    };

    struct Coordinate {
        double latitude = 0;
        double longitude = 0;
    };

    struct Result {
        Track points;
        int updated = 0;
    };

    static constexpr std::size_t maxSamples = 1200;
    static constexpr std::size_t batchSize = 100;
    static constexpr std::size_t maxIGNRequestsInFlight = 8;
    /// An altitude at or below this (or not a number) is a service's "no data".
    static constexpr double missingAltitude = -1000;

    ElevationEnricher();
    explicit ElevationEnricher(Configuration configuration, const HttpClient& client = HttpClient::shared());

    /// The instance shared by the application, with the default services.
    static ElevationEnricher& shared();

    /// The points in the same order, each that received an altitude a copy with
    /// only its altitude replaced; `updated` counts those. Altitudes between
    /// samples are drawn within each of the parts that `partStarts` (ascending)
    /// open, never across the step into one.
    Result fetchElevations(const Track& points, std::span<const std::size_t> partStarts = {}) const;

    /// Indices of the sampled points: all of them up to 1,200, else 1,200
    /// evenly spread ones, the first and the last included.
    static std::vector<std::size_t> sampleIndices(std::size_t count);
    /// One optional altitude per point from the sampled ones (see the .cpp).
    static std::vector<std::optional<double>> fillGaps(const std::vector<std::size_t>& sampledIndices,
                                                       const std::vector<std::optional<double>>& sampled,
                                                       std::size_t count, std::span<const std::size_t> partStarts = {});

    std::optional<std::vector<double>> fetchIGNBatch(std::span<const Coordinate> coordinates) const;
    std::optional<std::vector<std::optional<double>>>
    fetchOpenTopoDataBatch(std::span<const Coordinate> coordinates) const;

    static std::string ignUrl(const std::string& base, std::span<const Coordinate> coordinates);
    static std::string openTopoDataUrl(const std::string& base, std::span<const Coordinate> coordinates);

private:
    std::optional<std::string> httpGet(const std::string& url) const;

    Configuration configuration_;
    const HttpClient& client_;
};

} // namespace corvel
