#pragma once
// Bookmarks of user-chosen folders. Without security-scoped bookmarks, a
// bookmark keeps the folder's path and its identity (device and inode), which
// tells a folder that is still there from one that vanished, and a folder that
// was replaced at the same path (stale: it resolves, and is renewed).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Platform/ComponentError.h"

namespace corvel {

enum class FolderBookmarkErrorKind { unreadableBookmark, folderNotFound };
std::string_view errorKindName(FolderBookmarkErrorKind kind) noexcept;
using FolderBookmarkError = ComponentError<FolderBookmarkErrorKind>;

struct ResolvedBookmark {
    std::filesystem::path folder;
    bool isStale = false;
};

namespace FolderBookmark {

/// Bookmark data of an existing folder; nothing when it is not a folder.
std::optional<std::vector<std::uint8_t>> make(const std::filesystem::path& folder);
/// The folder of a bookmark. Throws FolderBookmarkError when the data is not a
/// bookmark or the folder no longer exists.
ResolvedBookmark resolve(const std::vector<std::uint8_t>& data);

} // namespace FolderBookmark
} // namespace corvel
