#include "CorvelRender/Photos/PhotoLibraryService.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sys/stat.h>
#include <tuple>

#include "CorvelCore/Platform/ZonedCalendar.h"
#include "CorvelCore/Routing/GeodesicDistance.h"
#include "CorvelRender/Photos/PlaceZone.h"

namespace corvel::PhotoLibraryService {

namespace fs = std::filesystem;

namespace {

constexpr double degreesToRadians = 3.14159265358979323846 / 180.0;
// No WGS84 geodesic is shorter than the smallest meridional radius of
// curvature times the angle between the two points on the unit sphere (taken
// at their geodetic latitudes): points farther apart than that bound are
// out of reach without the exact (and far slower) geodesic.
constexpr double smallestCurvatureRadius = 6'335'000.0;

struct UnitVector {
    double x, y, z;
};

UnitVector unitVector(const Coordinate& c)
{
    const double lat = c.latitude * degreesToRadians;
    const double lon = c.longitude * degreesToRadians;
    return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

std::vector<Coordinate> sampledTrack(std::span<const Coordinate> coordinates)
{
    if (coordinates.size() <= static_cast<std::size_t>(maximumTrackLocations))
        return {coordinates.begin(), coordinates.end()};
    std::vector<Coordinate> sampled;
    sampled.reserve(maximumTrackLocations);
    const double step = static_cast<double>(coordinates.size()) / maximumTrackLocations;
    for (int i = 0; i < maximumTrackLocations; ++i)
        sampled.push_back(coordinates[static_cast<std::size_t>(std::floor(i * step))]);
    return sampled;
}

// Whether the two files hold the same bytes (read a block at a time, stopping at the first difference).
bool sameBytes(const fs::path& a, const fs::path& b)
{
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    if (!first || !second)
        return false;
    std::array<char, 1 << 16> x{};
    std::array<char, 1 << 16> y{};
    for (;;) {
        first.read(x.data(), x.size());
        second.read(y.data(), y.size());
        const std::streamsize got = first.gcount();
        if (got != second.gcount() || std::memcmp(x.data(), y.data(), static_cast<std::size_t>(got)) != 0)
            return false;
        if (got == 0 || !first || !second)
            return !first.bad() && !second.bad() && first.eof() == second.eof();
    }
}

// A photo kept twice (the same file, its name and bytes, in two folders) is
// one item: the first found, the other places in its `copies`. Only items of
// one name, size, date, kind and dimensions are compared.
void foldCopies(std::vector<PhotoAsset>& items)
{
    std::map<std::tuple<std::string, std::int64_t, double, int, int, int>, std::vector<std::size_t>> alike;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].byteSize > 0 && items[i].creationDate)
            alike[{items[i].fileName, items[i].byteSize, secondsSince1970(*items[i].creationDate), items[i].pixelWidth,
                   items[i].pixelHeight, static_cast<int>(items[i].mediaType)}]
                .push_back(i);
    std::vector<bool> folded(items.size(), false);
    for (const auto& [facts, group] : alike)
        for (std::size_t k = 0; k < group.size(); ++k) {
            if (folded[group[k]])
                continue;
            for (std::size_t other = k + 1; other < group.size(); ++other)
                if (!folded[group[other]] && sameBytes(items[group[k]].path, items[group[other]].path)) {
                    items[group[k]].copies.push_back(items[group[other]].path);
                    folded[group[other]] = true;
                }
        }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!folded[i]) {
            if (kept != i)
                items[kept] = std::move(items[i]);
            ++kept;
        }
    items.resize(kept);
}

// `fetchAssets`, with the items whose date has no zone of its own read at
// `zoneOffset` (when given) rather than in the computer's zone.
std::vector<PhotoAsset> fetchAssetsInZone(const PhotoLibrary& library, Date start, Date end,
                                          std::span<const Coordinate> coordinates, double radiusMeters,
                                          std::optional<int> zoneOffset)
{
    if (start > end || coordinates.empty())
        return {};
    const std::vector<Coordinate> track = sampledTrack(coordinates);
    std::vector<UnitVector> vectors;
    vectors.reserve(track.size());
    for (const Coordinate& c : track)
        vectors.push_back(unitVector(c));
    const double widestAngle = std::max(0.0, radiusMeters) / smallestCurvatureRadius;
    // Points whose unit vectors are closer than this cosine may lie in reach.
    const double reachCosine = widestAngle >= 3.14159265358979323846 ? -2.0 : std::cos(widestAngle) - 1e-12;

    std::vector<PhotoAsset> items;
    try {
        items = library.assetsCreatedBetween(start, end, true);
        if (zoneOffset) {
            std::erase_if(items, [](const PhotoAsset& item) { return item.dateSource == PhotoDateSource::computerZone; });
            std::vector<PhotoAsset> zoned = library.assetsOfCivilTimeBetween(start, end, *zoneOffset);
            std::vector<PhotoAsset> merged;
            merged.reserve(items.size() + zoned.size());
            std::merge(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()),
                       std::make_move_iterator(zoned.begin()), std::make_move_iterator(zoned.end()),
                       std::back_inserter(merged),
                       [](const PhotoAsset& a, const PhotoAsset& b) { return *a.creationDate < *b.creationDate; });
            items = std::move(merged);
        }
    } catch (const std::exception&) {
        return {};
    }
    foldCopies(items);
    std::vector<PhotoAsset> result;
    for (PhotoAsset& item : items) {
        if (!item.location) {
            result.push_back(std::move(item));
            continue;
        }
        const UnitVector u = unitVector(*item.location);
        for (std::size_t i = 0; i < track.size(); ++i) {
            const UnitVector& v = vectors[i];
            if (u.x * v.x + u.y * v.y + u.z * v.z < reachCosine)
                continue;
            if (geodesicDistance(*item.location, track[i]) <= radiusMeters) {
                result.push_back(std::move(item));
                break;
            }
        }
    }
    return result;
}

} // namespace

std::vector<PhotoAsset> fetchAssets(const PhotoLibrary& library, Date start, Date end,
                                    std::span<const Coordinate> coordinates, double radiusMeters)
{
    return fetchAssetsInZone(library, start, end, coordinates, radiusMeters, std::nullopt);
}

std::optional<int> outingZoneOffset(Date start, std::span<const TrackPoint> track)
{
    if (track.empty())
        return std::nullopt;
    return PlaceZone::offsetAt({track.front().latitude, track.front().longitude}, start);
}

std::vector<PhotoAsset> fetchOutingAssets(const PhotoLibrary& library, Date start, Date end,
                                          std::span<const TrackPoint> track)
{
    std::vector<Coordinate> coordinates;
    coordinates.reserve(track.size());
    for (const TrackPoint& p : track)
        coordinates.push_back({p.latitude, p.longitude});
    return fetchAssetsInZone(library, start - Seconds(outingWindowSeconds), end + Seconds(outingWindowSeconds),
                             coordinates, outingRadiusMeters, outingZoneOffset(start, track));
}

std::vector<PhotoAsset> fetchAttachedAssets(const PhotoLibrary& library, std::span<const MediaPlacement> placements,
                                            std::span<const PhotoAsset> found)
{
    std::vector<const MediaPlacement*> attached;
    for (const MediaPlacement& placement : placements)
        if (placement.attached)
            attached.push_back(&placement);
    if (attached.empty())
        return {};
    std::set<std::string> foundKeys;
    std::set<std::string> foundIds;
    for (const PhotoAsset& item : found) {
        foundKeys.insert(mediaKey(item));
        foundIds.insert(item.localIdentifier);
    }
    std::vector<PhotoAsset> result;
    for (const MediaPlacement* placement : attached) {
        if (foundKeys.contains(placement->key()))
            continue;
        if (auto item = resolvePlacement(library, *placement); item && foundIds.insert(item->localIdentifier).second)
            result.push_back(std::move(*item));
    }
    std::stable_sort(result.begin(), result.end(), [](const PhotoAsset& a, const PhotoAsset& b) {
        if (!a.creationDate || !b.creationDate)
            return !a.creationDate && b.creationDate;
        return *a.creationDate < *b.creationDate;
    });
    // A file without any date is dated by its modification time as a last
    // resort, said so; it keeps its place and identity as an undated item.
    for (PhotoAsset& item : result) {
        struct stat info {};
        if (!item.creationDate && ::stat(item.path.c_str(), &info) == 0) {
            item.creationDate = dateFromSeconds(static_cast<double>(info.st_mtim.tv_sec)
                                                + static_cast<double>(info.st_mtim.tv_nsec) / 1e9);
            item.dateSource = PhotoDateSource::modificationTime;
        }
    }
    return result;
}

} // namespace corvel::PhotoLibraryService
