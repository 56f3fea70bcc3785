#pragma once
// Writes a page's files into the folder the user chose, without ever losing
// what was there by accident: the home, root and Downloads folders (and any
// folder holding the home) are refused, an existing folder is replaced only
// once the user confirmed it, and the files go into a temporary sibling that
// takes the folder's name only when every file is written.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include <QByteArray>

namespace corvel {

class PageFolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace PageFolderWriter {

/// Why the location cannot take a page (a French sentence), or nothing.
std::optional<std::string> refusal(const std::filesystem::path& target);
/// Something is already at the location: replacing it needs the user's yes.
bool needsConfirmation(const std::filesystem::path& target);

/// What a write left behind.
struct Result {
    /// Set when the replaced content could not be removed (the page itself is in place).
    std::optional<std::string> staleWarning;
};

using Remover = std::function<void(const std::filesystem::path&)>;

/// Writes `files` (relative paths with "/") as the folder `target`. Throws
/// PageFolderError for a refused location, an unconfirmed replacement, a
/// relative path that leaves the folder, or a failed write (nothing at
/// `target` is changed then).
Result write(const std::filesystem::path& target, const std::map<std::string, QByteArray>& files,
             bool replaceConfirmed, const Remover& remove = {});

} // namespace PageFolderWriter
} // namespace corvel
