#pragma once
// The whole content of a file, for the readers that work on bytes in memory.

#include <filesystem>
#include <string>

namespace corvel {

/// Throws std::filesystem::filesystem_error when the file cannot be read.
std::string readFileBytes(const std::filesystem::path& path);

} // namespace corvel
