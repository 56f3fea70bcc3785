#pragma once
// Writes that survive a crash or a power loss: a file is replaced whole or
// not at all, and once a write returns, its content and its name are on the
// disk (the data flushed before the rename, the folder flushed after it).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace corvel::AtomicFile {

/// What tells one written file from another at the same path: every write
/// below makes a new file (a new inode), and a rename keeps its size and its
/// modification time.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

/// The stamp of the file at `path`, or nothing when there is none.
std::optional<FileStamp> stamp(const std::filesystem::path& path);

/// Flushes a written file's content to the disk. Throws filesystem_error.
void syncFile(const std::filesystem::path& file);

/// Flushes a folder's entries, such as a name just renamed into it, to the
/// disk. Throws filesystem_error.
void syncFolder(const std::filesystem::path& folder);

/// Replaces `target` with `bytes` through a hidden temporary file beside it;
/// the folder must exist. On failure `target` keeps its old content and no
/// temporary file stays. Throws filesystem_error.
void write(const std::filesystem::path& target, std::string_view bytes);
/// The same, calling `beforeRename` with the stamp the replaced file will
/// have, just before it takes the target's name: a watcher of the folder then
/// already knows the file as its own write when it sees it.
void write(const std::filesystem::path& target, std::string_view bytes,
           const std::function<void(const FileStamp&)>& beforeRename);

/// An export where the user chose (a PDF, a copy of a file): replaced as
/// `write` does, a file that was not there then taking the user's own mask
/// (`PrivateFiles::followUserMask`) rather than the application's. False,
/// with `target` as it was, when the write fails.
bool writeExport(const std::filesystem::path& target, std::string_view bytes);

} // namespace corvel::AtomicFile
