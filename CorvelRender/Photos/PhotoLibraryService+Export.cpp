/*
 * Turns a library item into something another part can use: the video file itself, a smaller
 * transcoded copy as bytes, a private copy for a preview, or a cut and cropped clip. The slow work
 * runs off the main thread, and the coroutines flatten an outcome without a value into nullopt or
 * false, so a failure reaches the caller as an empty result. Temporary exports and previews go
 * under the library's private folder, which is checked before each use. The library is captured by
 * reference, so it must outlive the work.
 */
#include "CorvelRender/Photos/PhotoLibraryService.h"

#include <QFuture>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>

#include "CorvelCore/Platform/Digest.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelRender/Media/VideoProbe.h"
#include "CorvelRender/Media/VideoTranscoder.h"
#include "CorvelRender/Photos/PhotoFileCopy.h"

namespace corvel::PhotoLibraryService {

namespace fs = std::filesystem;

using namespace FileCopy;

namespace {

// A folder that only this user may enter, made when missing; a symbolic
// link, another owner's folder or anything else in its place is refused.
bool ensurePrivateFolder(const fs::path& folder)
{
    std::error_code ignored;
    // An error here needs no report of its own: without the parent, the mkdir below fails too.
    fs::create_directories(folder.parent_path(), ignored);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    // lstat, not stat, so that a link in the folder's place is seen as a link and refused, even if
    // it leads to a folder of this user.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    // Any right for group or others is taken away: 0755 & 077 leaves 055, so the folder becomes
    // 0700.
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return false;
    return true;
}

// The name is joined to a folder, where ".." or a slash would lead out of it, and an absolute path
// would replace the folder altogether.
bool isBaseName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
           && name.find('\0') == std::string::npos;
}

// Whole pixels containing [start, start + length] × size: floor of the start,
// ceiling of the end, with rounding noise of the fractions forgiven.
std::pair<int, int> widened(double start, double length, int size)
{
    // Without the snap, (0.1 + 0.2) × 1000 gives 300.00000000000006, whose ceiling is 301: one
    // pixel too many. A true fraction is kept: a start of 0.1 and a length of 0.3333 on 1000
    // pixels give 100 and 434, so a width of 334.
    auto snap = [](double v) {
        const double nearest = std::round(v);
        return std::abs(v - nearest) < 1e-6 ? nearest : v;
    };
    const double from = std::floor(snap(start * size));
    const double to = std::ceil(snap((start + length) * size));
    return {static_cast<int>(from), static_cast<int>(to - from)};
}

} // namespace

// Probes the file on the calling thread; a video that cannot be probed is not offered. The result
// names the library's own file, not a copy, so its user must not change or remove it.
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
    // Two levels of optional become one: no value when the work threw, and an empty value when the
    // video could not be read.
    co_return video.value.value_or(std::nullopt);
}

// Runs the whole export on the calling thread, through a temporary file that is read back into
// memory and then removed.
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
    // The box is turned to suit the picture as displayed: 1080 × 1920 gets 540 × 960, while a
    // square one counts as landscape.
    const bool portrait = probe->displayHeight > probe->displayWidth;
    VideoTranscodeOptions options;
    options.fitInside = portrait ? QSize(540, 960) : QSize(960, 540);
    options.quality = 26;
    // A random name keeps two exports running at once, even of the same item, out of each other's
    // file.
    const fs::path file = folder / (Uuid::random().toString() + ".mp4");
    if (!VideoTranscoder::transcode(asset.path, file, options))
        return std::nullopt;
    QFile written(QString::fromStdString(file.string()));
    std::optional<QByteArray> bytes;
    if (written.open(QIODevice::ReadOnly))
        bytes = written.readAll();
    written.close();
    std::error_code ignored;
    // Reached whether or not the file could be opened, so a failed reading leaves no temporary
    // file either.
    fs::remove(file, ignored);
    return bytes;
}

QCoro::Task<std::optional<QByteArray>> exportVideo(const PhotoLibrary& library, PhotoAsset asset)
{
    auto work = offMainThread([&library, asset = std::move(asset)] { return exportVideoNow(library, asset); });
    auto bytes = co_await work;
    co_return bytes.value.value_or(std::nullopt);
}

// The callback form of `exportVideo`: the export runs off the main thread, the completion in the
// thread of `context`.
void requestVideoExport(const PhotoLibrary& library, PhotoAsset asset, QObject* context,
                        std::function<void(std::optional<QByteArray>)> completion)
{
    offMainThread([&library, asset = std::move(asset)] { return exportVideoNow(library, asset); })
        .then(context, [completion = std::move(completion)](Outcome<std::optional<QByteArray>> bytes) {
            // An export that threw gives no bytes.
            completion(std::move(bytes.value).value_or(std::nullopt));
        });
}

// The same identifier gives the same folder each time, which lets a later opening find its copy.
// Hashing also keeps whatever characters the identifier holds out of the path.
fs::path previewFolder(const PhotoLibrary& library, std::string_view localIdentifier)
{
    const auto digest = Digest::sha256(
        std::span(reinterpret_cast<const std::uint8_t*>(localIdentifier.data()), localIdentifier.size()));
    return library.options().privateFolder / Digest::toHex(digest).substr(0, 32);
}

namespace {

// Must accept what `previewFolder` makes: a change of length or alphabet there has to be made here
// too, or old previews would stay for good.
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
        // The private folder also holds video exports in progress; their names and their not being
        // folders keep them from being removed here. The link status is read so that a link to a
        // folder is passed over.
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
        // The private folder comes first: made merely as the parent of the preview's folder, it
        // would not get mode 0700 from the call for that folder.
        if (!ensurePrivateFolder(library.options().privateFolder) || !ensurePrivateFolder(folder))
            return std::nullopt;
        removeOldPreviews(library.options().privateFolder, folder);
        struct stat source {};
        if (::lstat(asset.path.c_str(), &source) != 0 || !S_ISREG(source.st_mode))
            return std::nullopt;
        const fs::path target = folder / asset.fileName;
        struct stat info {};
        // A copy that matches is returned as it is, without reading either file's content.
        if (::lstat(target.c_str(), &info) == 0) {
            // The copy stands for the file as it is now: the same size and time, else it is made again.
            if (S_ISREG(info.st_mode) && info.st_size == source.st_size && info.st_mtim.tv_sec == source.st_mtim.tv_sec
                && info.st_mtim.tv_nsec == source.st_mtim.tv_nsec)
                return target;
            // Only this user writes here; whatever else took the name goes.
            if (::unlink(target.c_str()) != 0)
                return std::nullopt;
        }
        // Copied under another name in the same folder, then renamed, so that the target's name
        // never stands for a half-written file.
        const fs::path partial = folder / ("." + Uuid::random().toString() + ".part");
        if (!copyToNewFile(asset.path, partial))
            return std::nullopt;
        // The copy takes the times read before copying, which the comparison above relies on next
        // time. If the source is written to meanwhile, its newer time no longer matches and the
        // next opening copies again.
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

// `crop` is in fractions of the picture as displayed: on 1920 pixels, x 0.25 and width 0.5 give
// 480 and 960. A crop narrower or lower than `smallestCropPixels` is refused before any
// transcoding; a negative start counts as 0.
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

} // namespace corvel::PhotoLibraryService
