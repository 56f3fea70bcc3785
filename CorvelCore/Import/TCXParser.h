#pragma once
// Reads Training Center XML documents (activities and courses) into a
// ParsedTrack. Pure functions of the bytes; safe on any thread.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "CorvelCore/Import/ParsedTrack.h"
#include "CorvelCore/Import/TCXParseError.h"

namespace corvel::TCXParser {

/// Throws TCXParseError.
ParsedTrack parse(std::span<const std::uint8_t> bytes);
ParsedTrack parse(std::string_view bytes);

/// The same over a file, streamed through the XML parser; a failure to read
/// is thrown as std::filesystem::filesystem_error.
ParsedTrack parseFile(const std::filesystem::path& path);

} // namespace corvel::TCXParser
