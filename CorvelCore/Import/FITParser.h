#pragma once
// The FIT reader: the bytes of a FIT activity file into a ParsedTrack. Reads
// the file identity (maker, product), sport, session totals and records.

#include <cstdint>
#include <filesystem>
#include <span>

#include "CorvelCore/Import/FITDecoder.h"
#include "CorvelCore/Import/FITParseError.h"
#include "CorvelCore/Import/ParsedTrack.h"

namespace corvel {

struct FITParser {
    /// Decodes a whole FIT file. A file whose bytes end, or stop being
    /// readable, before its data area does keeps every message before that
    /// point (`endCut` says when the recording was not closed); one of which
    /// nothing can be read, and a file that holds no activity (settings, a
    /// workout…), throw FITParseError.
    ParsedTrack parse(std::span<const std::uint8_t> bytes) const;
    /// Reads the file, then as `parse`. A file that cannot be read throws
    /// std::filesystem::filesystem_error.
    ParsedTrack parseFile(const std::filesystem::path& file) const;
};

} // namespace corvel
