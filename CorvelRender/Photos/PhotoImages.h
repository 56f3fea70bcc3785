#pragma once
// Pictures of library items at the size a screen asks: read reduced by the
// decoder itself (QImageReader's scaled size, which libjpeg meets by its
// scaled decoding; the file's orientation applied), a thumbnail from the
// JPEG's embedded preview when that is large enough, HEIC through libheif,
// a video's first frame through FFmpeg.
// Thumbnails are kept in a disk cache keyed by the file's identity, size and
// modification time and the asked size; each rescan prunes it to the items
// that are still there, their last version, within a bound. The decoder takes
// pictures up to 100 megapixels whole, and up to 250 megapixels when they can
// be read reduced (a JPEG's preview or its scaled decoding, a PNG row by row);
// larger ones (told by their header), previews larger than their photo, and
// PNG files whose text chunks pass a few megabytes, are refused before
// anything is allocated for their pixels. Blocking; call off the main thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>

#include <QFuture>
#include <QImage>
#include <QSize>

class QThreadPool;

#include "CorvelRender/Photos/PhotoAsset.h"

namespace corvel::PhotoImages {

enum class ContentMode {
    aspectFit,  ///< the whole picture inside the size
    aspectFill, ///< the picture covers the size (one side equal, the other at least as long)
};

/// Never larger than the picture itself. Nothing when the file cannot be read.
std::optional<QImage> load(const PhotoAsset& asset, QSize target, ContentMode mode);

/// `load` in aspect fill, through the cache folder (made when missing). A
/// JPEG's embedded preview (the EXIF thumbnail, a maker's preview) is read
/// in place of the whole picture when it has the photo's shape and at least
/// the pixels asked; the photo's orientation is applied to it.
std::optional<QImage> thumbnail(const PhotoAsset& asset, QSize target, const std::filesystem::path& cacheFolder);

/// The pool a screen's many pictures are made on. Not Qt's global pool: Qt
/// 6.4 scales and converts large images from the main thread in parts on
/// that pool and waits for them, so a few hundred decodes queued there held
/// the window's paint until they were all done.
QThreadPool* picturePool();
/// The order pictures waiting on that pool start in: the cells a screen
/// shows first (those in the cache before those to decode), then the map's
/// markers, then anything else.
inline constexpr int inViewPriority = 2;
inline constexpr int markerPriority = 1;

/// Starts `job` on `pool` in turn: of the jobs given so and still waiting
/// for that pool, the one of highest priority starts first, then the first
/// given. Qt's own priorities cannot be left to: Qt 6.4 files a call handed
/// to an idle thread at priority 0, so that cells asked for just then
/// waited behind every marker asked for after them.
void startInTurn(QThreadPool& pool, int priority, std::function<void()> job);
/// `thumbnail` made on the pictures' pool in turn; nothing when it cannot be
/// made (whatever the reason, an error too).
QFuture<std::optional<QImage>> thumbnailInTurn(PhotoAsset asset, QSize target, std::filesystem::path cacheFolder,
                                               int priority);

/// The thumbnail of the item's file as it is now, from the cache alone;
/// nothing when none was made of it.
std::optional<QImage> cachedThumbnail(const PhotoAsset& asset, QSize target, const std::filesystem::path& cacheFolder);
/// Above every other: a cell's thumbnail read from the cache.
inline constexpr int cachedPriority = 3;
struct CellThumbnail {
    std::optional<QImage> image; ///< nothing: it could not be made, or was not wanted anymore
    bool passedOver = false;     ///< not made: no longer wanted when its turn came
};
/// A cell's thumbnail: from the cache first, before anything still waiting
/// for the pool; else made at `priority` in turn, unless `wanted` (when
/// given) says, as that turn comes, that it is no longer wanted.
QFuture<CellThumbnail> cellThumbnailInTurn(PhotoAsset asset, QSize target, std::filesystem::path cacheFolder,
                                           int priority, std::shared_ptr<const std::atomic<bool>> wanted);

/// The most the decoder may take for one picture: a 100-megapixel photo at 4 bytes a pixel, with room to spare.
inline constexpr int allocationLimitMegabytes = 512;
/// PNG text chunks larger than this together are no photo's: the file is refused.
inline constexpr std::uint32_t largestPngTextChunk = 4u << 20;
/// The thumbnail cache is kept within this size, the oldest thumbnails going first.
inline constexpr std::uintmax_t thumbnailCacheLimitBytes = 256u << 20;

/// Removes the thumbnails of items no longer in `identifiers`, the older
/// versions of the others (a changed file, another path), then the oldest
/// until the folder holds at most `limitBytes`. How many files went.
std::size_t pruneThumbnails(const std::filesystem::path& cacheFolder, const std::unordered_set<std::string>& identifiers,
                            std::uintmax_t limitBytes = thumbnailCacheLimitBytes);
/// The items' identifiers, each handed to `visit`.
using IdentifierSource = std::function<void(const std::function<void(const std::string&)>& visit)>;
/// The same, the identifiers asked for only when the folder holds thumbnails
/// (a library's rescan finds it empty until its pictures are first shown).
std::size_t pruneThumbnails(const std::filesystem::path& cacheFolder, const IdentifierSource& identifiers,
                            std::uintmax_t limitBytes = thumbnailCacheLimitBytes);

/// True for a PNG file whose text chunks together pass `largestPngTextChunk`
/// (read from the headers of every chunk, those after the image data too).
bool hasOversizedPngText(const std::filesystem::path& path);

/// The most pixels a picture decoded whole may have: those of a
/// 100-megapixel camera's photos (11,656 × 8,742), with a little room.
inline constexpr std::int64_t largestPixelCount = 105'000'000;
/// True for a picture with more pixels than `largestPixelCount`.
bool isTooLarge(QSize picture);
/// The most pixels a picture read reduced may have (a baseline JPEG at half
/// its size or less, a PNG that is not interlaced): those of a 200-megapixel
/// phone's photos (16,320 × 12,240), with room. A 200-megapixel PNG takes
/// 0.8 s to decompress, whatever is made of it: more would pass the second
/// that a picture may take.
inline constexpr std::int64_t largestReducedPixelCount = 250'000'000;
/// True for a picture with more pixels than `largestReducedPixelCount`.
bool isBeyondReducing(QSize picture);

} // namespace corvel::PhotoImages
