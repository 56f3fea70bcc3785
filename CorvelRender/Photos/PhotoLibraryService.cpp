#include "CorvelRender/Photos/PhotoLibraryService.h"

#include <QBuffer>
#include <QFile>
#include <QFuture>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

#include <exiv2/exiv2.hpp>
#include <fmt/format.h>

#include "CorvelCore/Platform/Digest.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Platform/ZonedCalendar.h"
#include "CorvelCore/Routing/GeodesicDistance.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelRender/Media/VideoProbe.h"
#include "CorvelRender/Media/VideoTranscoder.h"
#include "CorvelRender/Photos/MediaMetadataReader.h"
#include "CorvelRender/Photos/PhotoImages.h"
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

std::optional<double> seconds(const std::optional<Date>& date)
{
    return date ? std::optional<double>(secondsSince1970(*date)) : std::nullopt;
}

// A placement holding a size names only the file of that size among those
// of its name and second (another camera's IMG_0001.JPG is not it).
bool otherSize(const PhotoAsset& candidate, std::optional<std::int64_t> size)
{
    return size && candidate.byteSize > 0 && candidate.byteSize != *size;
}

std::optional<PhotoAsset> lookup(const PhotoLibrary& library, const std::string& key, double date,
                                 std::optional<std::int64_t> size = std::nullopt)
{
    const Date at = dateFromSeconds(date);
    for (PhotoAsset& candidate :
         library.assetsCreatedBetween(addSeconds(at, -lookupWindowSeconds), addSeconds(at, lookupWindowSeconds), false))
        if (mediaKey(candidate) == key && !otherSize(candidate, size))
            return std::move(candidate);
    return std::nullopt;
}

// A folder that only this user may enter, made when missing; a symbolic
// link, another owner's folder or anything else in its place is refused.
bool ensurePrivateFolder(const fs::path& folder)
{
    std::error_code ignored;
    fs::create_directories(folder.parent_path(), ignored);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return false;
    return true;
}

bool isBaseName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
           && name.find('\0') == std::string::npos;
}

struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Copies a regular file (never through a symbolic link) to a file of the
// folder that did not exist; false, leaving nothing behind, when it cannot.
bool copyToNewFile(const fs::path& source, const fs::path& target)
{
    Descriptor in{::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    struct stat info {};
    if (in.fd < 0 || ::fstat(in.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    Descriptor out{::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (out.fd < 0)
        return false;
    std::array<char, 1 << 16> buffer{};
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (!writeAll(out.fd, buffer.data(), static_cast<std::size_t>(got))) {
            ok = false;
            break;
        }
    }
    ok = ok && ::fsync(out.fd) == 0;
    if (!ok) {
        std::error_code ignored;
        fs::remove(target, ignored);
    }
    return ok;
}

bool writeNewBytes(const fs::path& target, const QByteArray& bytes)
{
    Descriptor out{::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (out.fd < 0)
        return false;
    const bool ok = writeAll(out.fd, bytes.constData(), static_cast<std::size_t>(bytes.size())) && ::fsync(out.fd) == 0;
    if (!ok) {
        std::error_code ignored;
        fs::remove(target, ignored);
    }
    return ok;
}

// A name no file of the folder has yet, taken when the file is created.
template <typename Create>
std::optional<fs::path> createUniquelyNamed(const fs::path& folder, const std::string& extension, Create create)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string id = Uuid::random().toString();
        const fs::path target = folder / ("Corvel_" + id.substr(0, 8) + id.substr(9, 4) + extension);
        std::error_code error;
        if (fs::exists(fs::symlink_status(target, error)))
            continue;
        if (create(target))
            return target;
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

// What the camera wrote in `source`, made true of the new picture in `image`
// (drawn upright): its dimensions, its orientation, no old thumbnail.
void takeMetadata(Exiv2::Image& image, const std::filesystem::path& source)
{
    auto original = Exiv2::ImageFactory::open(source.string());
    if (original.get() == nullptr)
        return;
    original->readMetadata();
    Exiv2::ExifData exif = original->exifData();
    Exiv2::XmpData xmp = original->xmpData();
    const auto width = static_cast<std::uint32_t>(image.pixelWidth());
    const auto height = static_cast<std::uint32_t>(image.pixelHeight());
    Exiv2::ExifThumb(exif).erase();
    exif["Exif.Photo.PixelXDimension"] = width;
    exif["Exif.Photo.PixelYDimension"] = height;
    exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(1);
    for (const char* key : {"Exif.Image.ImageWidth", "Exif.Image.ImageLength"})
        if (auto it = exif.findKey(Exiv2::ExifKey(key)); it != exif.end())
            exif.erase(it);
    for (const char* key : {"Xmp.tiff.ImageWidth", "Xmp.tiff.ImageLength", "Xmp.exif.PixelXDimension",
                            "Xmp.exif.PixelYDimension", "Xmp.tiff.Orientation"})
        if (auto it = xmp.findKey(Exiv2::XmpKey(key)); it != xmp.end())
            xmp.erase(it);
    image.setExifData(exif);
    image.setXmpData(xmp);
    image.setIptcData(original->iptcData());
}

// The photo's bytes with its EXIF date (with the offset of the user's zone
// then) and GPS position, over the metadata of the photo it was made from;
// the bytes unchanged when exiv2 cannot write them.
QByteArray withExif(const QByteArray& bytes, std::optional<Date> date, std::optional<Coordinate> location,
                    const std::filesystem::path& metadataFrom)
{
    if (!date && !location && metadataFrom.empty())
        return bytes;
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()),
                                               static_cast<long>(bytes.size()));
        if (image.get() == nullptr)
            return bytes;
        image->readMetadata();
        if (!metadataFrom.empty()) {
            try {
                takeMetadata(*image, metadataFrom);
            } catch (const std::exception&) {
                // A source exiv2 cannot read gives nothing more than the date and place.
            }
        }
        Exiv2::ExifData exif = image->exifData();
        if (date) {
            const ZonedCalendar zone = ZonedCalendar::current();
            const auto c = zone.components(*date);
            const int offset = zone.offsetAt(*date);
            exif["Exif.Photo.DateTimeOriginal"] =
                fmt::format("{:04}:{:02}:{:02} {:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute, c.second);
            exif["Exif.Photo.SubSecTimeOriginal"] =
                fmt::format("{:03}", std::min(999, static_cast<int>(std::floor(c.fraction * 1000))));
            exif["Exif.Photo.OffsetTimeOriginal"] = fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+',
                                                                std::abs(offset) / 3600, std::abs(offset) % 3600 / 60);
        }
        if (location) {
            auto dms = [](double degrees) {
                degrees = std::abs(degrees);
                const int whole = static_cast<int>(degrees);
                const double minutes = (degrees - whole) * 60;
                const int wholeMinutes = static_cast<int>(minutes);
                const auto secondsHundredths = static_cast<long long>(std::llround((minutes - wholeMinutes) * 60 * 10000));
                return fmt::format("{}/1 {}/1 {}/10000", whole, wholeMinutes, secondsHundredths);
            };
            auto latitude = Exiv2::Value::create(Exiv2::unsignedRational);
            latitude->read(dms(location->latitude));
            exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude"), latitude.get());
            auto longitude = Exiv2::Value::create(Exiv2::unsignedRational);
            longitude->read(dms(location->longitude));
            exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLongitude"), longitude.get());
            exif["Exif.GPSInfo.GPSLatitudeRef"] = location->latitude < 0 ? "S" : "N";
            exif["Exif.GPSInfo.GPSLongitudeRef"] = location->longitude < 0 ? "W" : "E";
        }
        image->setExifData(exif);
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        io.seek(0, Exiv2::BasicIo::beg);
        const auto size = io.size();
        Exiv2::DataBuf data = io.read(static_cast<long>(size));
        return QByteArray(reinterpret_cast<const char*>(data.pData_), static_cast<qsizetype>(data.size_));
    } catch (const std::exception&) {
        return bytes;
    }
}

std::optional<std::string> imageExtension(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (format == "jpeg")
        return ".jpg";
    if (format == "png")
        return ".png";
    if (bytes.size() > 12 && bytes.mid(4, 4) == "ftyp"
        && (bytes.mid(8, 4) == "heic" || bytes.mid(8, 4) == "heix" || bytes.mid(8, 4) == "mif1"))
        return ".heic";
    return std::nullopt;
}

// Whole pixels containing [start, start + length] × size: floor of the start,
// ceiling of the end, with rounding noise of the fractions forgiven.
std::pair<int, int> widened(double start, double length, int size)
{
    auto snap = [](double v) {
        const double nearest = std::round(v);
        return std::abs(v - nearest) < 1e-6 ? nearest : v;
    };
    const double from = std::floor(snap(start * size));
    const double to = std::ceil(snap((start + length) * size));
    return {static_cast<int>(from), static_cast<int>(to - from)};
}

} // namespace

QCoro::Task<PhotoAuthorizationStatus> requestAccess(const PhotoLibrary& library)
{
    auto answer = offMainThread([&library] {
        // A library whose only folder is away still shows what it knows of it.
        if (library.isReadable() || !library.lastScanFolders().unavailable.empty())
            return true;
        // Chosen folders that merely do not exist (no Pictures folder yet)
        // refuse nothing: the library is empty. A folder that is there and
        // cannot be listed is refused.
        const std::vector<fs::path> folders = library.options().folders;
        return !folders.empty() && std::all_of(folders.begin(), folders.end(), [](const fs::path& folder) {
            std::error_code error;
            return !fs::exists(folder, error) && !error;
        });
    });
    auto readable = co_await answer;
    co_return readable.value.value_or(false) ? PhotoAuthorizationStatus::authorized : PhotoAuthorizationStatus::denied;
}

std::optional<PhotoAsset> asset(const PhotoLibrary& library, std::string_view localIdentifier)
{
    const std::string id(localIdentifier);
    try {
        auto found = library.assets(std::span(&id, 1));
        if (found.empty())
            return std::nullopt;
        return std::move(found.front());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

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

std::optional<PhotoAsset> resolvePlacement(const PhotoLibrary& library, const MediaPlacement& placement)
{
    try {
        const std::string key = MediaPlacement::key(placement.file, placement.date);
        if (placement.date && std::isfinite(*placement.date))
            if (auto item = lookup(library, key, *placement.date, placement.size))
                return item;
        std::vector<PhotoAsset> named = library.assetsNamed(placement.file);
        if (named.empty())
            return std::nullopt;
        if (!placement.date || !std::isfinite(*placement.date)) {
            for (PhotoAsset& item : named)
                if (!item.creationDate)
                    return std::move(item);
            if (named.size() == 1)
                return std::move(named.front());
            return std::nullopt;
        }
        std::optional<PhotoAsset> nearest;
        double gap = zoneChangeSeconds;
        for (PhotoAsset& item : named) {
            if (!item.creationDate || (mediaKey(item) == key && otherSize(item, placement.size)))
                continue;
            const double apart = std::abs(secondsSince1970(*item.creationDate) - *placement.date);
            // The same moment (a renamed file), or one a whole number of quarter hours away (its zone read anew).
            const double offZone = std::abs(apart - std::round(apart / 900) * 900);
            if (offZone <= lookupWindowSeconds && apart <= gap) {
                gap = apart;
                nearest = std::move(item);
            }
        }
        return nearest;
    } catch (const std::exception&) {
        // An unreadable index finds nothing.
        return std::nullopt;
    }
}

std::optional<PhotoAsset> findAsset(const PhotoLibrary& library, std::string_view file, std::optional<double> captureTime)
{
    if (!captureTime)
        return std::nullopt;
    try {
        return lookup(library, MediaPlacement::key(file, captureTime), *captureTime);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

MediaIdentity makeMediaIdentity(const PhotoAsset& asset)
{
    MediaIdentity identity;
    identity.file = asset.fileName.empty() ? asset.localIdentifier : asset.fileName;
    if (asset.dateSource != PhotoDateSource::modificationTime)
        identity.date = seconds(asset.creationDate);
    identity.key = MediaPlacement::key(identity.file, identity.date);
    if (asset.byteSize > 0)
        identity.size = asset.byteSize;
    return identity;
}

MediaIdentity mediaIdentity(const PhotoAsset& asset) { return makeMediaIdentity(asset); }

std::string mediaKey(const PhotoAsset& asset) { return makeMediaIdentity(asset).key; }

std::optional<Coordinate> resolveTrackCoordinate(const PhotoAsset& asset, const MediaTrackResolver& resolver,
                                                 std::optional<double> manualMeters)
{
    const auto latitude = asset.location ? std::optional<double>(asset.location->latitude) : std::nullopt;
    const auto longitude = asset.location ? std::optional<double>(asset.location->longitude) : std::nullopt;
    const auto resolved = resolver.resolveCoordinate(manualMeters, asset.creationDate, latitude, longitude);
    if (!resolved)
        return std::nullopt;
    return Coordinate{resolved->latitude, resolved->longitude};
}

std::optional<Coordinate> trackCoordinate(const PhotoAsset& asset, const MediaTrackResolver& resolver,
                                          std::optional<double> manualMeters)
{
    return resolveTrackCoordinate(asset, resolver, manualMeters);
}

std::optional<Coordinate> trackCoordinateFromPoints(const PhotoAsset& asset, std::span<const TrackPoint> points,
                                                    std::optional<double> manualMeters)
{
    return resolveTrackCoordinate(asset, MediaTrackResolver(points), manualMeters);
}

QCoro::Task<bool> setFavorite(PhotoLibrary& library, PhotoAsset asset, bool favorite)
{
    auto change = offMainThread([&library, id = asset.localIdentifier, favorite] { return library.setFavorite(id, favorite); });
    auto done = co_await change;
    co_return done.value.value_or(false);
}

QCoro::Task<std::optional<QImage>> thumbnail(const PhotoLibrary& library, PhotoAsset asset, QSize size)
{
    auto work = offMainThread([asset = std::move(asset), size, cache = library.options().thumbnailCache] {
        return PhotoImages::thumbnail(asset, size, cache);
    });
    auto image = co_await work;
    co_return image.value.value_or(std::nullopt);
}

namespace {
std::optional<QImage> fittedNow(const PhotoAsset& asset, int side)
{
    return PhotoImages::load(asset, QSize(side, side), PhotoImages::ContentMode::aspectFit);
}

QCoro::Task<std::optional<QImage>> fitted(PhotoAsset asset, int side)
{
    auto work = offMainThread([asset = std::move(asset), side] { return fittedNow(asset, side); });
    auto image = co_await work;
    co_return image.value.value_or(std::nullopt);
}
} // namespace

QCoro::Task<std::optional<QImage>> fullImage(PhotoAsset asset) { return fitted(std::move(asset), fullImageSide); }

std::optional<QImage> fullImageNow(const PhotoAsset& asset) { return fittedNow(asset, fullImageSide); }

QCoro::Task<std::optional<QImage>> editingImage(PhotoAsset asset) { return fitted(std::move(asset), editingImageSide); }

void requestImage(PhotoAsset asset, double side, QObject* context, std::function<void(std::optional<QImage>)> completion)
{
    const int pixels = std::isfinite(side) && side >= 1 ? static_cast<int>(std::lround(std::min(side, 65536.0))) : 1;
    offMainThread([asset = std::move(asset), pixels] {
        return PhotoImages::load(asset, QSize(pixels, pixels), PhotoImages::ContentMode::aspectFit);
    }).then(context, [completion = std::move(completion)](Outcome<std::optional<QImage>> image) {
        // A load that threw gives no image.
        completion(std::move(image.value).value_or(std::nullopt));
    });
}

std::optional<PlayableVideo> videoFileNow(const PhotoAsset& asset)
{
    if (asset.mediaType != PhotoMediaType::video || !VideoProbe::read(asset.path))
        return std::nullopt;
    return PlayableVideo{asset.path};
}

QCoro::Task<std::optional<PlayableVideo>> videoFile(PhotoAsset asset)
{
    if (asset.mediaType != PhotoMediaType::video)
        co_return std::nullopt;
    auto work = offMainThread([asset = std::move(asset)] { return videoFileNow(asset); });
    auto video = co_await work;
    co_return video.value.value_or(std::nullopt);
}

std::optional<QByteArray> exportVideoNow(const PhotoLibrary& library, const PhotoAsset& asset)
{
    if (asset.mediaType != PhotoMediaType::video)
        return std::nullopt;
    const fs::path folder = library.options().privateFolder;
    if (!ensurePrivateFolder(folder))
        return std::nullopt;
    const auto probe = VideoProbe::read(asset.path);
    if (!probe)
        return std::nullopt;
    const bool portrait = probe->displayHeight > probe->displayWidth;
    VideoTranscodeOptions options;
    options.fitInside = portrait ? QSize(540, 960) : QSize(960, 540);
    options.quality = 26;
    const fs::path file = folder / (Uuid::random().toString() + ".mp4");
    if (!VideoTranscoder::transcode(asset.path, file, options))
        return std::nullopt;
    QFile written(QString::fromStdString(file.string()));
    std::optional<QByteArray> bytes;
    if (written.open(QIODevice::ReadOnly))
        bytes = written.readAll();
    written.close();
    std::error_code ignored;
    fs::remove(file, ignored);
    return bytes;
}

QCoro::Task<std::optional<QByteArray>> exportVideo(const PhotoLibrary& library, PhotoAsset asset)
{
    auto work = offMainThread([&library, asset = std::move(asset)] { return exportVideoNow(library, asset); });
    auto bytes = co_await work;
    co_return bytes.value.value_or(std::nullopt);
}

void requestVideoExport(const PhotoLibrary& library, PhotoAsset asset, QObject* context,
                        std::function<void(std::optional<QByteArray>)> completion)
{
    offMainThread([&library, asset = std::move(asset)] { return exportVideoNow(library, asset); })
        .then(context, [completion = std::move(completion)](Outcome<std::optional<QByteArray>> bytes) {
            // An export that threw gives no bytes.
            completion(std::move(bytes.value).value_or(std::nullopt));
        });
}

fs::path previewFolder(const PhotoLibrary& library, std::string_view localIdentifier)
{
    const auto digest = Digest::sha256(
        std::span(reinterpret_cast<const std::uint8_t*>(localIdentifier.data()), localIdentifier.size()));
    return library.options().privateFolder / Digest::toHex(digest).substr(0, 32);
}

namespace {

bool isPreviewFolderName(const std::string& name)
{
    return name.size() == 32
           && std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The previews of other items, left by earlier openings, go after a day.
void removeOldPreviews(const fs::path& privateFolder, const fs::path& keep)
{
    constexpr auto longest = std::chrono::hours(24);
    const auto now = fs::file_time_type::clock::now();
    std::error_code error;
    for (fs::directory_iterator it(privateFolder, error), end; !error && it != end; it.increment(error)) {
        std::error_code statError;
        if (it->path() == keep || !isPreviewFolderName(it->path().filename().string())
            || it->symlink_status(statError).type() != fs::file_type::directory)
            continue;
        const auto written = it->last_write_time(statError);
        if (!statError && now - written > longest)
            fs::remove_all(it->path(), statError);
    }
}

} // namespace

QCoro::Task<std::optional<fs::path>> exportForPreview(const PhotoLibrary& library, PhotoAsset asset)
{
    if (asset.fileName.empty() || !isBaseName(asset.fileName))
        co_return std::nullopt;
    auto work = offMainThread([&library, asset = std::move(asset)]() -> std::optional<fs::path> {
        const fs::path folder = previewFolder(library, asset.localIdentifier);
        if (!ensurePrivateFolder(library.options().privateFolder) || !ensurePrivateFolder(folder))
            return std::nullopt;
        removeOldPreviews(library.options().privateFolder, folder);
        struct stat source {};
        if (::lstat(asset.path.c_str(), &source) != 0 || !S_ISREG(source.st_mode))
            return std::nullopt;
        const fs::path target = folder / asset.fileName;
        struct stat info {};
        if (::lstat(target.c_str(), &info) == 0) {
            // The copy stands for the file as it is now: the same size and time, else it is made again.
            if (S_ISREG(info.st_mode) && info.st_size == source.st_size && info.st_mtim.tv_sec == source.st_mtim.tv_sec
                && info.st_mtim.tv_nsec == source.st_mtim.tv_nsec)
                return target;
            // Only this user writes here; whatever else took the name goes.
            if (::unlink(target.c_str()) != 0)
                return std::nullopt;
        }
        const fs::path partial = folder / ("." + Uuid::random().toString() + ".part");
        if (!copyToNewFile(asset.path, partial))
            return std::nullopt;
        const std::array<timespec, 2> times{source.st_atim, source.st_mtim};
        std::error_code error;
        if (::utimensat(AT_FDCWD, partial.c_str(), times.data(), AT_SYMLINK_NOFOLLOW) != 0) {
            fs::remove(partial, error);
            return std::nullopt;
        }
        fs::rename(partial, target, error);
        if (error) {
            fs::remove(partial, error);
            return std::nullopt;
        }
        return target;
    });
    auto path = co_await work;
    co_return path.value.value_or(std::nullopt);
}

QCoro::Task<bool> exportVideoClip(PlayableVideo video, fs::path destination, double start, double end, QRectF crop)
{
    auto work = offMainThread([video = std::move(video), destination = std::move(destination), start, end, crop] {
        const auto probe = VideoProbe::read(video.path);
        if (!probe || probe->displayWidth <= 0 || probe->displayHeight <= 0)
            return false;
        const auto [x, width] = widened(crop.x(), crop.width(), probe->displayWidth);
        const auto [y, height] = widened(crop.y(), crop.height(), probe->displayHeight);
        if (width < smallestCropPixels || height < smallestCropPixels)
            return false;
        VideoTranscodeOptions options;
        options.start = std::max(0.0, start);
        options.end = end;
        options.crop = QRect(x, y, width, height);
        options.quality = 18;
        return VideoTranscoder::transcode(video.path, destination, options);
    });
    auto written = co_await work;
    co_return written.value.value_or(false);
}

QCoro::Task<std::optional<std::string>> saveImage(PhotoLibrary& library, QByteArray bytes,
                                                   std::optional<Date> creationDate, std::optional<Coordinate> location,
                                                   fs::path metadataFrom)
{
    auto work = offMainThread([&library, bytes = std::move(bytes), creationDate, location,
                               metadataFrom = std::move(metadataFrom)]() -> std::optional<std::string> {
        const auto folders = library.options().folders;
        if (folders.empty())
            return std::nullopt;
        const auto extension = imageExtension(bytes);
        if (!extension)
            return std::nullopt;
        const QByteArray tagged = *extension == ".jpg" ? withExif(bytes, creationDate, location, metadataFrom) : bytes;
        const auto file = createUniquelyNamed(folders.front(), *extension,
                                              [&](const fs::path& target) { return writeNewBytes(target, tagged); });
        if (!file)
            return std::nullopt;
        return library.addFile(*file, creationDate, location);
    });
    auto id = co_await work;
    co_return id.value.value_or(std::nullopt);
}

QCoro::Task<std::optional<std::string>> saveVideo(PhotoLibrary& library, fs::path file, std::optional<Date> creationDate,
                                                   std::optional<Coordinate> location)
{
    auto work = offMainThread([&library, file = std::move(file), creationDate, location]() -> std::optional<std::string> {
        const auto folders = library.options().folders;
        if (folders.empty()
            || MediaMetadataReader::mediaTypeOfName(file.filename().string()) != PhotoMediaType::video)
            return std::nullopt;
        std::string extension = file.extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        const auto copy = createUniquelyNamed(folders.front(), extension,
                                              [&](const fs::path& target) { return copyToNewFile(file, target); });
        if (!copy)
            return std::nullopt;
        return library.addFile(*copy, creationDate, location);
    });
    auto id = co_await work;
    co_return id.value.value_or(std::nullopt);
}

QCoro::Task<bool> deleteAsset(PhotoLibrary& library, std::vector<std::string> localIdentifiers)
{
    auto work = offMainThread([&library, ids = std::move(localIdentifiers)] { return library.moveToTrash(ids) > 0; });
    auto deleted = co_await work;
    co_return deleted.value.value_or(false);
}

} // namespace corvel::PhotoLibraryService
