#pragma once
// Every way the application reaches the user's photo library: access, the
// items of an activity's window near its track, the items attached by hand,
// identities and places on the track, pictures, playable videos, preview
// files and MP4 exports, favourites, saved copies and deletions. Functions
// without state over a `PhotoLibrary` that the caller owns and keeps alive
// until every call on it has ended.
//
// Nothing here reports an error: a failure is an empty result, nothing or
// false. Synchronous calls run on the calling thread; the coroutines run
// their work on the global thread pool and resume on the calling thread.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSize>

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Track/Coordinate.h"
#include "CorvelCore/Track/MediaPlacement.h"
#include "CorvelCore/Track/MediaTrackResolver.h"
#include "CorvelCore/Track/TrackPoint.h"
#include "CorvelRender/Photos/PhotoAsset.h"
#include "CorvelRender/Photos/PhotoLibrary.h"

namespace corvel {

/// The answer to an access request. A configured library that can be read
/// is authorised; "limited" is never given here.
enum class PhotoAuthorizationStatus { notDetermined = 0, restricted = 1, denied = 2, authorized = 3, limited = 4 };

/// A video ready to be played or exported: the file of a library video.
struct PlayableVideo {
    std::filesystem::path path;
    friend bool operator==(const PlayableVideo&, const PlayableVideo&) = default;
};

namespace PhotoLibraryService {

inline constexpr int maximumTrackLocations = 2000;
inline constexpr double lookupWindowSeconds = 2;
inline constexpr int fullImageSide = 1280;
inline constexpr int editingImageSide = 4096;
inline constexpr int smallestCropPixels = 16;

QCoro::Task<PhotoAuthorizationStatus> requestAccess(const PhotoLibrary& library);

/// The item with this identifier.
std::optional<PhotoAsset> asset(const PhotoLibrary& library, std::string_view localIdentifier);

/// Photos and videos created in [start, end], oldest first, that have no
/// location or lie within `radiusMeters` (WGS84) of one of the track's
/// coordinates (at most 2,000 of them, evenly sampled). Empty when start is
/// after end or there are no coordinates. Files of one name holding the same
/// bytes are one item, the first indexed, the others in its `copies`.
std::vector<PhotoAsset> fetchAssets(const PhotoLibrary& library, Date start, Date end,
                                    std::span<const Coordinate> coordinates, double radiusMeters);
/// An outing's photos and videos are those taken this long either side of it …
inline constexpr double outingWindowSeconds = 1800;
/// … within this distance of its track.
inline constexpr double outingRadiusMeters = 300;
/// The offset east of UTC of the clocks where the track starts, at `start`
/// (`PlaceZone`); nothing for an empty track.
std::optional<int> outingZoneOffset(Date start, std::span<const TrackPoint> track);
/// The items of an outing from `start` to `end` along `track` (`fetchAssets`
/// over the window and radius above), those whose date has no zone of its
/// own read in the outing's zone (`outingZoneOffset`) rather than the computer's.
std::vector<PhotoAsset> fetchOutingAssets(const PhotoLibrary& library, Date start, Date end,
                                          std::span<const TrackPoint> track);
/// The items of attached placements missing from `found` (`resolvePlacement`),
/// oldest first (undated first); one whose file holds no date is then dated
/// by the file's modification time, its source `modificationTime`.
std::vector<PhotoAsset> fetchAttachedAssets(const PhotoLibrary& library, std::span<const MediaPlacement> placements,
                                            std::span<const PhotoAsset> found);
/// A placement's item may be found this far from its stored time by its name
/// alone: the span a photo's time moves when its zone is read anew.
inline constexpr double zoneChangeSeconds = 15 * 3600;
/// The item a stored placement names: by its name and second within ±2 s of
/// its date (of its size, where it holds one);
/// else by its file's name, now or before a rename the library followed, at
/// the same time or a whole number of quarter hours from it within
/// `zoneChangeSeconds` (each ±2 s), the nearest (an undated placement: an
/// undated item of that name first, else the only item of that name).
std::optional<PhotoAsset> resolvePlacement(const PhotoLibrary& library, const MediaPlacement& placement);
/// The first item within ±2 s whose key is that of the file and time.
std::optional<PhotoAsset> findAsset(const PhotoLibrary& library, std::string_view file,
                                    std::optional<double> captureTime);

/// The item's identity by name and second alone (`MediaPlacements::distinguish`
/// gives a key with its size to one of two items sharing them).
MediaIdentity makeMediaIdentity(const PhotoAsset& asset);
MediaIdentity mediaIdentity(const PhotoAsset& asset);
std::string mediaKey(const PhotoAsset& asset);

/// A manual position along the track, else the item's own location, else
/// the track point nearest in time, else nothing.
std::optional<Coordinate> resolveTrackCoordinate(const PhotoAsset& asset, const MediaTrackResolver& resolver,
                                                 std::optional<double> manualMeters);
std::optional<Coordinate> trackCoordinate(const PhotoAsset& asset, const MediaTrackResolver& resolver,
                                          std::optional<double> manualMeters);
std::optional<Coordinate> trackCoordinateFromPoints(const PhotoAsset& asset, std::span<const TrackPoint> points,
                                                    std::optional<double> manualMeters);

QCoro::Task<bool> setFavorite(PhotoLibrary& library, PhotoAsset asset, bool favorite);

/// The picture covering `size` (aspect fill), through the thumbnail cache.
QCoro::Task<std::optional<QImage>> thumbnail(const PhotoLibrary& library, PhotoAsset asset, QSize size);
/// Fitted in 1280 × 1280.
QCoro::Task<std::optional<QImage>> fullImage(PhotoAsset asset);
/// `fullImage` on the calling thread (a worker's: it decodes).
std::optional<QImage> fullImageNow(const PhotoAsset& asset);
/// Fitted in 4096 × 4096.
QCoro::Task<std::optional<QImage>> editingImage(PhotoAsset asset);
/// Fitted in side × side; `completion` runs once, on `context`'s thread.
void requestImage(PhotoAsset asset, double side, QObject* context,
                  std::function<void(std::optional<QImage>)> completion);

/// The video's file, when the item is a video whose file can be read.
QCoro::Task<std::optional<PlayableVideo>> videoFile(PhotoAsset asset);
/// `videoFile` on the calling thread (a worker's: it opens the file).
std::optional<PlayableVideo> videoFileNow(const PhotoAsset& asset);
/// The bytes of a medium-quality MP4 of the video (fitted in 960 × 540 or
/// 540 × 960); its working file lives in the private folder during the call.
QCoro::Task<std::optional<QByteArray>> exportVideo(const PhotoLibrary& library, PhotoAsset asset);
/// `exportVideo` on the calling thread (a worker's: it transcodes).
std::optional<QByteArray> exportVideoNow(const PhotoLibrary& library, const PhotoAsset& asset);
void requestVideoExport(const PhotoLibrary& library, PhotoAsset asset, QObject* context,
                        std::function<void(std::optional<QByteArray>)> completion);

/// A copy of the item's file in the private preview folder, one subfolder
/// per item, reused when it is already there.
QCoro::Task<std::optional<std::filesystem::path>> exportForPreview(const PhotoLibrary& library, PhotoAsset asset);

/// The span [start, end] of the video, cropped to `crop` (fractions of the
/// displayed frame, origin top-left), upright, at 30 frames a second, to
/// `destination`. False (the destination untouched) for an audio-only file,
/// a crop under 16 × 16 pixels or a failed export.
QCoro::Task<bool> exportVideoClip(PlayableVideo video, std::filesystem::path destination, double start, double end,
                                  QRectF crop);

/// A new item in the library's first folder from the photo's bytes, under a
/// new file name, with the date and location given (also written into its
/// EXIF); its identifier. A JPEG made from `metadataFrom` (a crop) takes that
/// photo's whole EXIF, XMP and IPTC first, with its own dimensions, upright
/// and without the old thumbnail.
QCoro::Task<std::optional<std::string>> saveImage(PhotoLibrary& library, QByteArray bytes,
                                                   std::optional<Date> creationDate,
                                                   std::optional<Coordinate> location,
                                                   std::filesystem::path metadataFrom = {});
/// The same from a video file, which is copied and left in place.
QCoro::Task<std::optional<std::string>> saveVideo(PhotoLibrary& library, std::filesystem::path file,
                                                   std::optional<Date> creationDate,
                                                   std::optional<Coordinate> location);
/// Moves the items to the desktop's trash; false when none of the
/// identifiers names an item or nothing could be moved.
QCoro::Task<bool> deleteAsset(PhotoLibrary& library, std::vector<std::string> localIdentifiers);

/// The preview subfolder of an item: a digest of its identifier, so that
/// two items of the same file name never share a preview.
std::filesystem::path previewFolder(const PhotoLibrary& library, std::string_view localIdentifier);

} // namespace PhotoLibraryService
} // namespace corvel
