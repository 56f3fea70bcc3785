#pragma once
// Reads GPX 1.0 and 1.1 documents (with or without Garmin's TrackPointExtension)
// into a ParsedTrack. Pure functions of the bytes; safe on any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "CorvelCore/Import/GPXParseError.h"
#include "CorvelCore/Import/ParsedTrack.h"

namespace corvel::GPXParser {

/// Throws GPXParseError. When the XML parser rejects the document, one more
/// read is made after rewriting tag names written as an address, a colon and
/// a local name ("<http://…:trkpt ") to the local name.
ParsedTrack parse(std::span<const std::uint8_t> bytes);
ParsedTrack parse(std::string_view bytes);

/// The same over a file, streamed through the XML parser (only a file that
/// needs the second read is held whole); a failure to read is thrown as
/// std::filesystem::filesystem_error.
ParsedTrack parseFile(const std::filesystem::path& path);

/// The rewrite of the second read: each tag "<" "/"? NAME where NAME is a run
/// of characters other than ">" and blanks that contains "://", a later colon,
/// and behind its last colon a local name ([A-Za-z_][A-Za-z0-9_.-]*) directly
/// followed by " " or ">", becomes "<" "/"? local name. Nothing when no tag
/// changes.
std::optional<std::string> rewriteAddressTagNames(std::string_view text);

} // namespace corvel::GPXParser
