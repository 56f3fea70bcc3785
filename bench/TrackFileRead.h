#pragma once
// A track file named on a bench tool's command line, read as the import's
// readers read it: a ".gz" name decompressed first, then the reader its
// extension names (any case).

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Import/FITParser.h"
#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Import/Gzip.h"
#include "CorvelCore/Import/TCXParser.h"
#include "CorvelCore/Track/ActivityType.h"

namespace corvel::bench {

struct TrackFile {
    SourceFileFormat format;
    ParsedTrack track;
};

/// Nothing for a file of another kind; a reader's error is thrown.
inline std::optional<TrackFile> readTrackFile(const std::filesystem::path& path)
{
    std::string name = path.filename().string();
    const bool gzipped = name.ends_with(".gz");
    if (gzipped)
        name.resize(name.size() - 3);
    std::string ext = std::filesystem::path(name).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext != ".gpx" && ext != ".tcx" && ext != ".fit")
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (gzipped)
        bytes = Gzip::decompress(bytes);
    if (ext == ".gpx")
        return TrackFile{SourceFileFormat::gpx, GPXParser::parse(bytes)};
    if (ext == ".tcx")
        return TrackFile{SourceFileFormat::tcx, TCXParser::parse(bytes)};
    return TrackFile{SourceFileFormat::fit, FITParser{}.parse(bytes)};
}

} // namespace corvel::bench
