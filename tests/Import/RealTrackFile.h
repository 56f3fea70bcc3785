#pragma once
// A real track file read as the import reads it (with its parts), for the
// suites that walk the real-world files.

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Import/FITParser.h"
#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Import/Gzip.h"
#include "CorvelCore/Import/ParsedTrack.h"
#include "CorvelCore/Import/TCXParser.h"
#include "CorvelCore/Platform/WholeFile.h"

namespace corvel::test {

/// The file's track, or nothing for a file that is no track or that the readers refuse.
inline std::optional<ParsedTrack> readRealTrack(const std::filesystem::path& path)
{
    std::string name = path.filename().string();
    const bool gzipped = name.ends_with(".gz");
    if (gzipped)
        name.resize(name.size() - 3);
    const std::string extension = std::filesystem::path(name).extension().string();
    if (extension != ".gpx" && extension != ".tcx" && extension != ".fit")
        return std::nullopt;
    try {
        // Read whole at once: a byte at a time through a stream iterator took
        // most of these suites' time in the sanitized, unoptimised build.
        std::vector<std::uint8_t> bytes = readWholeFile<std::vector<std::uint8_t>>(path);
        if (gzipped)
            bytes = Gzip::decompress(bytes);
        if (extension == ".gpx")
            return GPXParser::parse(bytes);
        if (extension == ".tcx")
            return TCXParser::parse(bytes);
        return FITParser{}.parse(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace corvel::test
