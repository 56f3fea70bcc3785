#pragma once
// The whole content of one file, for the readers that work on bytes in memory
// (a FIT file, a GPX document read a second time, a member of an archive).
// Only a regular file is read: a folder, a pipe or a device is refused before
// any read, so a reader never blocks on a FIFO or reads a device for ever.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvel {

/// Throws std::filesystem::filesystem_error with the system's code: the one
/// of the failed open or read, `is_a_directory` for a folder,
/// `invalid_argument` for anything else that is no regular file, and
/// `file_too_large` when the file holds more than `maximumSize` bytes.
/// `Bytes` is std::string or std::vector<std::uint8_t>.
template <typename Bytes = std::string>
Bytes readWholeFile(const std::filesystem::path& path, std::optional<std::uintmax_t> maximumSize = std::nullopt);

extern template std::string readWholeFile<std::string>(const std::filesystem::path&, std::optional<std::uintmax_t>);
extern template std::vector<std::uint8_t>
readWholeFile<std::vector<std::uint8_t>>(const std::filesystem::path&, std::optional<std::uintmax_t>);

} // namespace corvel
