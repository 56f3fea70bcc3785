#include "CorvelRender/Photos/PhotoImages.h"

#include <QString>

#include <algorithm>
#include <map>
#include <span>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "CorvelCore/Platform/Digest.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelRender/Photos/PhotoImageReading.h"

// The thumbnails' disk cache: one file per item, size asked and version of
// its file; pruned to the items still there.

namespace corvel::PhotoImages {

namespace fs = std::filesystem;

namespace {

std::string hexDigest(const std::string& text, std::size_t length)
{
    const auto digest = Digest::sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return Digest::toHex(digest).substr(0, length);
}

// "<item>-<W>x<H>-<version>.jpg": the item's digest first, so that pruning
// knows whose thumbnail a file is, and which size; the version is the digest
// of the file's path, size and time.
constexpr std::size_t itemDigestLength = 16;

// Where the thumbnail of the file's version now is kept; nothing when the file is not there.
std::optional<fs::path> cachedPath(const PhotoAsset& asset, QSize target, const fs::path& cacheFolder)
{
    struct stat info {};
    if (::stat(asset.path.c_str(), &info) != 0)
        return std::nullopt;
    const std::string version = asset.path.string() + "|" + std::to_string(info.st_size) + "|"
                                + std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
    return cacheFolder
           / (hexDigest(asset.localIdentifier, itemDigestLength) + "-" + std::to_string(target.width()) + "x"
              + std::to_string(target.height()) + "-" + hexDigest(version, 24) + ".jpg");
}

} // namespace

std::optional<QImage> cachedThumbnail(const PhotoAsset& asset, QSize target, const fs::path& cacheFolder)
{
    const auto cached = cachedPath(asset, target, cacheFolder);
    if (!cached)
        return std::nullopt;
    QImage image(QString::fromStdString(cached->string()));
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QImage> thumbnail(const PhotoAsset& asset, QSize target, const fs::path& cacheFolder)
{
    const auto cached = cachedPath(asset, target, cacheFolder);
    if (!cached)
        return std::nullopt;
    const QString cachedName = QString::fromStdString(cached->string());
    {
        QImage image(cachedName);
        if (!image.isNull())
            return image;
    }
    auto image = loadAsset(asset, target, ContentMode::aspectFill, true);
    if (!image)
        return std::nullopt;
    std::error_code ignored;
    fs::create_directories(cacheFolder, ignored);
    // Written aside and renamed, so a reader never sees half a thumbnail.
    const QString partial = cachedName + "." + QString::fromStdString(Uuid::random().toString()) + ".part";
    if (image->save(partial, "JPEG", 85))
        fs::rename(partial.toStdString(), *cached, ignored);
    fs::remove(partial.toStdString(), ignored);
    return image;
}

std::size_t pruneThumbnails(const fs::path& cacheFolder, const std::unordered_set<std::string>& identifiers,
                            std::uintmax_t limitBytes)
{
    return pruneThumbnails(
        cacheFolder,
        [&](const std::function<void(const std::string&)>& visit) {
            for (const std::string& id : identifiers)
                visit(id);
        },
        limitBytes);
}

// The first 64 bits of a digest, as the 16 hexadecimal digits a thumbnail's
// name begins with spell them; nothing for a name that begins otherwise.
std::optional<std::uint64_t> itemDigestOfName(std::string_view name)
{
    static_assert(itemDigestLength == 16);
    if (name.size() < itemDigestLength)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : name.substr(0, itemDigestLength)) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

std::uint64_t itemDigestOf(const Digest::Sha256& digest)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < itemDigestLength / 2; ++i)
        value = value << 8 | digest[i];
    return value;
}

std::size_t pruneThumbnails(const fs::path& cacheFolder, const IdentifierSource& identifiers, std::uintmax_t limitBytes)
{
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(cacheFolder, error), end; !error && it != end; it.increment(error)) {
        std::error_code statError;
        // A partial write of another thread is left to it.
        if (it->is_regular_file(statError) && !it->path().filename().native().ends_with(".part"))
            found.push_back(it->path());
    }
    if (found.empty())
        return 0;
    // The items' digests as their thumbnails' names begin, sorted: a library
    // of many items has as many, and most caches a fraction of them.
    std::vector<std::uint64_t> kept;
    {
        Digest::Sha256Texts digestOf;
        identifiers([&](const std::string& id) { kept.push_back(itemDigestOf(digestOf(id))); });
    }
    std::sort(kept.begin(), kept.end());
    struct Entry {
        fs::path path;
        std::uintmax_t size;
        std::int64_t written; ///< nanoseconds since 1970
    };
    std::map<std::string, std::vector<Entry>> byItemAndSize;
    std::vector<fs::path> doomed;
    for (fs::path& path : found) {
        const std::string name = path.filename().string();
        const auto dash = name.rfind('-');
        const auto item = itemDigestOfName(name);
        // A name of the older scheme goes.
        if (name.size() <= itemDigestLength || name[itemDigestLength] != '-' || dash == std::string::npos
            || !name.ends_with(".jpg") || !item || !std::binary_search(kept.begin(), kept.end(), *item)) {
            doomed.push_back(std::move(path));
            continue;
        }
        // One gone meanwhile (another thread's prune) is no longer there to count.
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0)
            continue;
        byItemAndSize[name.substr(0, dash)].push_back(
            {std::move(path), static_cast<std::uintmax_t>(info.st_size),
             static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec});
    }
    std::vector<Entry> current;
    for (auto& [key, versions] : byItemAndSize) {
        std::sort(versions.begin(), versions.end(), [](const Entry& a, const Entry& b) { return a.written > b.written; });
        current.push_back(versions.front());
        for (std::size_t i = 1; i < versions.size(); ++i)
            doomed.push_back(versions[i].path);
    }
    std::uintmax_t total = 0;
    for (const Entry& entry : current)
        total += entry.size;
    if (total > limitBytes) {
        std::sort(current.begin(), current.end(), [](const Entry& a, const Entry& b) { return a.written < b.written; });
        for (const Entry& entry : current) {
            if (total <= limitBytes)
                break;
            doomed.push_back(entry.path);
            total -= entry.size;
        }
    }
    std::size_t removed = 0;
    for (const fs::path& path : doomed) {
        std::error_code ignored;
        if (fs::remove(path, ignored))
            ++removed;
    }
    return removed;
}

} // namespace corvel::PhotoImages
