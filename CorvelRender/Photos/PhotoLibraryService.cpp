/*
 * Finds the library item a stored placement, identifier or file and time refers to, derives keys
 * and track positions from items, and runs picture loading, favourite changes and deletions on
 * worker threads. The lookups turn a thrown exception into nothing, and the coroutines unwrap the
 * worker's outcome so that a failure there becomes an empty image, false or a denied status.
 * Matching rests on one key: lookup compares the key built from a placement with the one mediaKey
 * builds from each item, so both sides must keep deriving it the same way. Worker lambdas that
 * capture the library by reference need it to outlive the call.
 */
#include "CorvelRender/Photos/PhotoLibraryService.h"

#include <QFuture>

#include <algorithm>
#include <cmath>

#include "CorvelCore/Platform/ZonedCalendar.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelRender/Photos/PhotoImages.h"

namespace corvel::PhotoLibraryService {

namespace fs = std::filesystem;

namespace {

std::optional<double> seconds(const std::optional<Date>& date)
{
    return date ? std::optional<double>(secondsSince1970(*date)) : std::nullopt;
}

// A placement holding a size names only the file of that size among those
// of its name and second (another camera's IMG_0001.JPG is not it).
bool otherSize(const PhotoAsset& candidate, std::optional<std::int64_t> size)
{
    // An unknown size on either side rules nothing out: with 2000 stored, a candidate of 3000
    // bytes is rejected, but one whose size reads 0 is kept.
    return size && candidate.byteSize > 0 && candidate.byteSize != *size;
}

std::optional<PhotoAsset> lookup(const PhotoLibrary& library, const std::string& key, double date,
                                 std::optional<std::int64_t> size = std::nullopt)
{
    const Date at = dateFromSeconds(date);
    // The window only narrows the candidates; the equal key decides, and the first match in the
    // library's order wins.
    for (PhotoAsset& candidate :
         library.assetsCreatedBetween(addSeconds(at, -lookupWindowSeconds), addSeconds(at, lookupWindowSeconds), false))
        if (mediaKey(candidate) == key && !otherSize(candidate, size))
            return std::move(candidate);
    return std::nullopt;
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
        // The empty check comes first because all_of is true of an empty list, which would
        // authorise a library with no folder chosen. An error while testing a folder counts as a
        // refusal, not as absence.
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
    // The span passed below needs a real std::string to point at, so the view is copied into a
    // local that outlives the call.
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

std::optional<PhotoAsset> resolvePlacement(const PhotoLibrary& library, const MediaPlacement& placement)
{
    try {
        const std::string key = MediaPlacement::key(placement.file, placement.date);
        // A NaN or infinite date cannot bound a window, so such a placement skips this exact
        // lookup and is handled as undated further down.
        if (placement.date && std::isfinite(*placement.date))
            if (auto item = lookup(library, key, *placement.date, placement.size))
                return item;
        std::vector<PhotoAsset> named = library.assetsNamed(placement.file);
        if (named.empty())
            return std::nullopt;
        // Without a usable time, several dated items of one name cannot be told apart, so nothing
        // is returned rather than a guess.
        if (!placement.date || !std::isfinite(*placement.date)) {
            for (PhotoAsset& item : named)
                if (!item.creationDate)
                    return std::move(item);
            if (named.size() == 1)
                return std::move(named.front());
            return std::nullopt;
        }
        std::optional<PhotoAsset> nearest;
        // This is both the widest distance accepted (54000 s) and the best found so far, so it
        // shrinks with each match; of two items equally far away, the later in the list wins.
        double gap = zoneChangeSeconds;
        for (PhotoAsset& item : named) {
            // Size excludes an item only when its key matches too; under another key the sizes are
            // not compared.
            if (!item.creationDate || (mediaKey(item) == key && otherSize(item, placement.size)))
                continue;
            const double apart = std::abs(secondsSince1970(*item.creationDate) - *placement.date);
            // The same moment (a renamed file), or one a whole number of quarter hours away (its zone read anew).
            const double offZone = std::abs(apart - std::round(apart / 900) * 900);
            // An item 3601 s away rounds to 3600, is 1 s off and passes; one 3610 s away is 10 s
            // off and fails, though it is nearer than many that pass.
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
        // No size is passed, so items sharing a name and second are not told apart here, and there
        // is no fallback by name as in resolvePlacement.
        return lookup(library, MediaPlacement::key(file, captureTime), *captureTime);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

MediaIdentity makeMediaIdentity(const PhotoAsset& asset)
{
    MediaIdentity identity;
    identity.file = asset.fileName.empty() ? asset.localIdentifier : asset.fileName;
    // A modification time can change without the picture changing, so it stays out of the
    // identity: such an item gets the same key as an undated one.
    if (asset.dateSource != PhotoDateSource::modificationTime)
        identity.date = seconds(asset.creationDate);
    identity.key = MediaPlacement::key(identity.file, identity.date);
    // A size of 0 means unknown and is left unset; the key above does not depend on it.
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
    // Latitude and longitude are both set or both empty; the choice between manual position,
    // location and time is left to the resolver.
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
    // A resolver is built for this one call; for many items over one track, build it once and use
    // trackCoordinate.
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
    // The cache setting is read before the work starts, so the worker never touches the library.
    auto work = offMainThread([asset = std::move(asset), size, cache = library.options().thumbnailCache] {
        return PhotoImages::thumbnail(asset, size, cache);
    });
    auto image = co_await work;
    // The outcome wraps an optional that may itself be empty; this flattens both cases, a failed
    // task and a picture not made, into nothing.
    co_return image.value.value_or(std::nullopt);
}

namespace {
std::optional<QImage> fittedNow(const PhotoAsset& asset, int side)
{
    // The square is a bounding box, not the result's shape: a 4000 × 3000 picture fitted in 1280
    // becomes 1280 × 960.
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
    // The cap is applied before rounding so that the result fits an int: 1279.6 gives 1280 and 1e9
    // gives 65536, while NaN, infinity and anything below 1 give 1.
    const int pixels = std::isfinite(side) && side >= 1 ? static_cast<int>(std::lround(std::min(side, 65536.0))) : 1;
    offMainThread([asset = std::move(asset), pixels] {
        return PhotoImages::load(asset, QSize(pixels, pixels), PhotoImages::ContentMode::aspectFit);
    }).then(context, [completion = std::move(completion)](Outcome<std::optional<QImage>> image) {
        // A load that threw gives no image.
        completion(std::move(image.value).value_or(std::nullopt));
    });
}

QCoro::Task<bool> deleteAsset(PhotoLibrary& library, std::vector<std::string> localIdentifiers)
{
    // One item moved is enough for true, so a partial deletion, say two of three, also reports
    // success.
    auto work = offMainThread([&library, ids = std::move(localIdentifiers)] { return library.moveToTrash(ids) > 0; });
    auto deleted = co_await work;
    co_return deleted.value.value_or(false);
}

} // namespace corvel::PhotoLibraryService
