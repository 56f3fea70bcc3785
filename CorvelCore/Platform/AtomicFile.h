#pragma once
// Writes that survive a crash or a power loss: a file is replaced whole or
// not at all, and once a write returns, its content and its name are on the
// disk (the data flushed before the rename, the folder flushed after it).

#include <filesystem>
#include <string_view>

namespace corvel::AtomicFile {

/// Flushes a written file's content to the disk. Throws filesystem_error.
void syncFile(const std::filesystem::path& file);

/// Flushes a folder's entries, such as a name just renamed into it, to the
/// disk. Throws filesystem_error.
void syncFolder(const std::filesystem::path& folder);

/// Replaces `target` with `bytes` through a hidden temporary file beside it;
/// the folder must exist. On failure `target` keeps its old content and no
/// temporary file stays. Throws filesystem_error.
void write(const std::filesystem::path& target, std::string_view bytes);

} // namespace corvel::AtomicFile
