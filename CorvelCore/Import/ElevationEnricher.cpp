/*
 * Gives a track new altitudes by sampling its points, asking two HTTP services in batches and
 * spreading the answers back over a copy of the track. fetchElevations drives the whole path:
 * sampleIndices picks positions, the first service fills an array of optional samples, the second
 * is asked only for entries still empty, and fillGaps expands the array to one entry per point.
 * Indices, coordinates and samples are parallel arrays, so answers are matched purely by position.
 * A failed request, an unreadable body or a no-data value leaves entries empty for the next stage.
 */
#include "CorvelCore/Import/ElevationEnricher.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/Numbers.h"

namespace corvel {

namespace {

// The bound itself is rejected: -1000 counts as no data, while -430 passes as a height below sea
// level. Both services' answers go through this before they are stored, so a filled sample is a
// height the rest can interpolate from.
bool usable(double altitude) { return !std::isnan(altitude) && altitude > ElevationEnricher::missingAltitude; }

// One axis of the batch as a list. ignUrl calls this twice over the same span, so the nth
// longitude and the nth latitude belong to the same point.
std::string joined(std::span<const ElevationEnricher::Coordinate> coordinates, bool longitudes)
{
    std::string out;
    for (std::size_t i = 0; i < coordinates.size(); ++i) {
        if (i > 0)
            out.push_back('|');
        // Six decimals of a degree are about 0.1 m on the ground, far finer than the elevation
        // grids, and keep the query short.
        out += Numbers::formatFixed(longitudes ? coordinates[i].longitude : coordinates[i].latitude, 6);
    }
    return out;
}

} // namespace

ElevationEnricher::ElevationEnricher() : ElevationEnricher(Configuration{}) {}

// The client is held by reference, so it must outlive the enricher; the configuration is owned.
ElevationEnricher::ElevationEnricher(Configuration configuration, const HttpClient& client)
    : configuration_(std::move(configuration)), client_(client)
{
}

ElevationEnricher& ElevationEnricher::shared()
{
    // Built on first use, and safely so when several threads arrive at once. The default hosts are
    // read at that moment and kept in its configuration.
    static ElevationEnricher enricher;
    return enricher;
}

// The result is strictly ascending, which fillGaps relies on: above maxSamples the step is greater
// than 1, so two neighbours never round to the same index. A count of 0 gives an empty list.
std::vector<std::size_t> ElevationEnricher::sampleIndices(std::size_t count)
{
    std::vector<std::size_t> indices;
    if (count <= maxSamples) {
        indices.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            indices[i] = i;
        return indices;
    }
    // There is one gap fewer than there are samples. For 2,399 points the step is 2398 / 1199 = 2,
    // giving 0, 2, 4 … 2398.
    const double step = static_cast<double>(count - 1) / static_cast<double>(maxSamples - 1);
    indices.reserve(maxSamples);
    for (std::size_t k = 0; k < maxSamples; ++k)
        indices.push_back(static_cast<std::size_t>(std::lround(static_cast<double>(k) * step)));
    // Set outright, so that the end point does not depend on the rounding of the floating-point
    // product.
    indices.back() = count - 1;
    return indices;
}

// Samples are kept exactly, points between two are interpolated linearly, and points beyond the
// outermost sample of their part take its value. With 100 m at point 0 and 120 m at point 4,
// points 1 to 3 get 105, 110 and 115; if a part starts at 3, points 1 and 2 get 100 and point 3
// gets 120. Both index lists must be ascending.
std::vector<std::optional<double>> ElevationEnricher::fillGaps(const std::vector<std::size_t>& sampledIndices,
                                                               const std::vector<std::optional<double>>& sampled,
                                                               std::size_t count, std::span<const std::size_t> partStarts)
{
    // The part a point belongs to: a sample on the other side of the step into
    // a part says nothing of the ground on this side.
    const auto partOf = [&](std::size_t i) { return std::upper_bound(partStarts.begin(), partStarts.end(), i) - partStarts.begin(); };
    // Every point sampled: what the services did not answer stays unknown.
    if (count == sampledIndices.size())
        return sampled;
    // Unanswered samples are dropped here, so interpolation may reach over several sampling steps
    // to the nearest known neighbours.
    std::vector<std::pair<std::size_t, double>> known;
    for (std::size_t i = 0; i < sampledIndices.size() && i < sampled.size(); ++i)
        if (sampled[i])
            known.emplace_back(sampledIndices[i], *sampled[i]);
    std::vector<std::optional<double>> out(count);
    if (known.empty())
        return out;
    std::size_t next = 0; // first known sample at or after j
    for (std::size_t j = 0; j < count; ++j) {
        // The cursor only moves forward, as the samples and j both ascend, so the whole pass stays
        // linear.
        while (next < known.size() && known[next].first < j)
            ++next;
        const auto part = partOf(j);
        const bool before = next > 0 && partOf(known[next - 1].first) == part;
        const bool after = next < known.size() && partOf(known[next].first) == part;
        if (next < known.size() && known[next].first == j) {
            out[j] = known[next].second;
        } else if (before && after) {
            const auto [a, altA] = known[next - 1];
            const auto [b, altB] = known[next];
            // An exact hit was handled above, so a < j < b holds and the divisor is at least 2.
            out[j] = altA + static_cast<double>(j - a) * (altB - altA) / static_cast<double>(b - a);
        } else if (before) {
            out[j] = known[next - 1].second;
        } else if (after) {
            out[j] = known[next].second;
        }
    }
    return out;
}

std::string ElevationEnricher::ignUrl(const std::string& base, std::span<const Coordinate> coordinates)
{
    return HttpClient::url(base, "/altimetrie/1.0/calcul/alti/rest/elevation.json",
                           {{"lon", joined(coordinates, true)},
                            {"lat", joined(coordinates, false)},
                            {"resource", "ign_rge_alti_wld"},
                            {"delimiter", "|"},
                            {"measures", "false"},
                            {"indent", "false"}});
}

// Unlike the other service, this one takes a single list of pairs, latitude first, such as
// 45.100000,6.200000|45.200000,6.300000.
std::string ElevationEnricher::openTopoDataUrl(const std::string& base, std::span<const Coordinate> coordinates)
{
    std::string locations;
    for (std::size_t i = 0; i < coordinates.size(); ++i) {
        if (i > 0)
            locations.push_back('|');
        locations += Numbers::formatFixed(coordinates[i].latitude, 6);
        locations.push_back(',');
        locations += Numbers::formatFixed(coordinates[i].longitude, 6);
    }
    return HttpClient::url(base, "/v1/aster30m", {{"locations", locations}});
}

// Turns a transport error or any status but 200 into an empty result. The workers in
// fetchElevations depend on it: an exception leaving a thread's function would end the program.
std::optional<std::string> ElevationEnricher::httpGet(const std::string& url) const
{
    try {
        auto response = client_.get(url, configuration_.requestTimeout);
        if (response.status != 200)
            return std::nullopt;
        return std::move(response.body);
    } catch (const HttpError&) {
        return std::nullopt;
    }
}

// Returns the service's raw values, no-data marks included; the caller filters them and allows for
// a list shorter or longer than the batch.
std::optional<std::vector<double>> ElevationEnricher::fetchIGNBatch(std::span<const Coordinate> coordinates) const
{
    const auto body = httpGet(ignUrl(configuration_.ignBaseUrl, coordinates));
    if (!body)
        return std::nullopt;
    const auto document = JsonText::parse(*body);
    if (!document || !document->is_object())
        return std::nullopt;
    const auto it = document->find("elevations");
    if (it == document->end() || !it->is_array())
        return std::nullopt;
    std::vector<double> altitudes;
    altitudes.reserve(it->size());
    for (const auto& element : *it) {
        if (!element.is_object())
            return std::nullopt;
        const auto z = JsonText::number(element, "z");
        // One element without a number rejects the whole batch: skipping it would shift the later
        // altitudes onto the wrong points. The batch's samples then stay empty and go to the
        // second service.
        if (!z)
            return std::nullopt;
        altitudes.push_back(*z);
    }
    return altitudes;
}

std::optional<std::vector<std::optional<double>>>
ElevationEnricher::fetchOpenTopoDataBatch(std::span<const Coordinate> coordinates) const
{
    const auto body = httpGet(openTopoDataUrl(configuration_.openTopoDataBaseUrl, coordinates));
    if (!body)
        return std::nullopt;
    const auto document = JsonText::parse(*body);
    if (!document || !document->is_object())
        return std::nullopt;
    const auto it = document->find("results");
    if (it == document->end() || !it->is_array())
        return std::nullopt;
    std::vector<std::optional<double>> altitudes;
    altitudes.reserve(it->size());
    for (const auto& element : *it) {
        if (!element.is_object())
            return std::nullopt;
        // An element without a number keeps its place as an empty entry, so the ones after it
        // still line up with their coordinates.
        altitudes.push_back(JsonText::number(element, "elevation"));
    }
    return altitudes;
}

ElevationEnricher::Result ElevationEnricher::fetchElevations(const Track& points,
                                                            std::span<const std::size_t> partStarts) const
{
    // Starts as a full copy, so a point that gets no altitude below keeps the one it had.
    Result result{points, 0};
    if (points.empty())
        return result;

    const auto indices = sampleIndices(points.size());
    std::vector<Coordinate> coordinates;
    coordinates.reserve(indices.size());
    for (auto i : indices)
        coordinates.push_back({points[i].latitude, points[i].longitude});
    std::vector<std::optional<double>> sampled(indices.size());

    // IGN: concurrent batches, at most 8 in flight; answers are merged under a lock.
    const std::size_t batchCount = (indices.size() + batchSize - 1) / batchSize;
    {
        std::mutex merge;
        std::atomic<std::size_t> nextBatch{0};
        auto worker = [&] {
            // The atomic increment hands each batch to exactly one worker. With 250 samples there
            // are 3 batches, the last starting at 200 with a length of 50.
            for (std::size_t b = nextBatch++; b < batchCount; b = nextBatch++) {
                const std::size_t first = b * batchSize;
                const std::size_t length = std::min(batchSize, indices.size() - first);
                const auto answer = fetchIGNBatch(std::span(coordinates).subspan(first, length));
                if (!answer)
                    continue;
                // Taken only once the answer is in, so the requests themselves overlap.
                std::lock_guard lock(merge);
                for (std::size_t j = 0; j < length && j < answer->size(); ++j)
                    if (usable((*answer)[j]))
                        sampled[first + j] = (*answer)[j];
            }
        };
        // Declared after the mutex and the counter, so it is destroyed first: the jthreads join at
        // the closing brace, and from there on the samples are read without a lock.
        std::vector<std::jthread> workers;
        // A full 1,200 samples make 12 batches for 8 threads; 250 samples start only 3.
        const std::size_t threads = std::min(maxIGNRequestsInFlight, batchCount);
        for (std::size_t t = 0; t < threads; ++t)
            workers.emplace_back(worker);
    }

    // OpenTopoData: the samples still missing, one request at a time, spaced out.
    std::vector<std::size_t> missing;
    // Holds positions in the sample arrays, not point indices of the track; scattered gaps are
    // thereby packed into full batches.
    for (std::size_t i = 0; i < sampled.size(); ++i)
        if (!sampled[i])
            missing.push_back(i);
    for (std::size_t first = 0; first < missing.size(); first += batchSize) {
        // Placed at the head of the loop, so the pause is also kept after a failed request. At
        // worst 12 requests mean 11 pauses, about 12 seconds with the default.
        if (first > 0)
            std::this_thread::sleep_for(configuration_.openTopoDataPause);
        const std::size_t length = std::min(batchSize, missing.size() - first);
        std::vector<Coordinate> batch;
        batch.reserve(length);
        for (std::size_t j = 0; j < length; ++j)
            batch.push_back(coordinates[missing[first + j]]);
        const auto answer = fetchOpenTopoDataBatch(batch);
        if (!answer)
            continue;
        for (std::size_t j = 0; j < length && j < answer->size(); ++j)
            if ((*answer)[j] && usable(*(*answer)[j]))
                sampled[missing[first + j]] = (*answer)[j];
    }

    const auto filled = fillGaps(indices, sampled, points.size(), partStarts);
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (filled[i]) {
            result.points[i].altitude = filled[i];
            ++result.updated;
        }
    }
    return result;
}

} // namespace corvel
