/*
 * Stores a folder as JSON bytes holding its path and its device and inode numbers, and later turns
 * those bytes back into a folder. `make` and `resolve` read the identity through the same stat
 * call, so the numbers can be compared: equal means the same folder, different means another one
 * now sits at that path and the bookmark is stale.
 */
#include "Corvel/Services/FolderBookmark.h"

#include <span>

#include <sys/stat.h>

#include "CorvelCore/Platform/Base64.h"
#include "CorvelCore/Platform/Json.h"

namespace corvel {

std::string_view errorKindName(FolderBookmarkErrorKind kind) noexcept
{
    switch (kind) {
    case FolderBookmarkErrorKind::unreadableBookmark: return "unreadableBookmark";
    case FolderBookmarkErrorKind::folderNotFound: return "folderNotFound";
    }
    return "unknown";
}

namespace FolderBookmark {

namespace {
struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

std::optional<Identity> identityOf(const std::filesystem::path& folder)
{
    // stat follows symbolic links, so a link to a folder gives the identity of its target; a plain
    // file counts as no folder.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return Identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}
} // namespace

std::optional<std::vector<std::uint8_t>> make(const std::filesystem::path& folder)
{
    std::error_code ec;
    // The path is made absolute so that it does not depend on the working directory at the time of
    // `resolve`.
    const auto absolute = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, ec), ec);
    if (ec)
        return std::nullopt;
    const auto id = identityOf(absolute);
    if (!id)
        return std::nullopt;
    Json j;
    // "path" is for people reading the settings; a name that is not UTF-8
    // would reach it as replacement characters, so the bytes travel too.
    const std::string& bytes = absolute.native();
    j["path"] = absolute.string();
    j["pathBytes"] = Base64::encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    j["device"] = id->device;
    j["inode"] = id->inode;
    return JsonText::dumpBytes(j);
}

ResolvedBookmark resolve(const std::vector<std::uint8_t>& data)
{
    const auto j = JsonText::parse(std::span<const std::uint8_t>(data));
    std::optional<std::string> path;
    // The fallback to "path" applies only when "pathBytes" is absent. If it is present but does
    // not decode, the bookmark is unreadable.
    if (const auto encoded = j ? JsonText::string(*j, "pathBytes") : std::nullopt) {
        if (const auto bytes = Base64::decode(*encoded))
            path = std::string(bytes->begin(), bytes->end());
    } else if (j) {
        path = JsonText::string(*j, "path"); // a bookmark made before the bytes were kept
    }
    if (!path || path->empty())
        throw FolderBookmarkError(FolderBookmarkErrorKind::unreadableBookmark);
    const auto id = identityOf(*path);
    if (!id)
        throw FolderBookmarkError(FolderBookmarkErrorKind::folderNotFound, *path);
    const auto device = JsonText::integer(*j, "device");
    const auto inode = JsonText::integer(*j, "inode");
    // A bookmark without either number still resolves but counts as stale.
    const bool same = device && inode && static_cast<std::uint64_t>(*device) == id->device
        && static_cast<std::uint64_t>(*inode) == id->inode;
    return ResolvedBookmark{*path, !same};
}

} // namespace FolderBookmark
} // namespace corvel
