// figurecheck: the figures of every track file named on the command line, as
// an import gives them (the proposed type, the default pause rule), beside
// what the device recorded of itself (a FIT file's session totals), one
// tab-separated line per file. Columns: path, type, points, then ours and the
// device's duration / elapsed, moving / timer, distance, gain, loss and
// maximum speed; "-" where the file gives none; then the climb of the points
// alone, and the points' path (the steps the figures count) on the sphere
// the figures measure on and along the WGS84 geodesics of the route editor.
// A file that does not read gives path, "ERROR" and the error.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CorvelCore/Import/FITParser.h"
#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Import/Gzip.h"
#include "CorvelCore/Import/ImportService.h"
#include "CorvelCore/Import/TCXParser.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Routing/GeodesicDistance.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"

namespace {

std::string cell(const std::optional<double>& value, int decimals)
{
    return value ? corvel::Numbers::formatFixed(*value, decimals) : std::string("-");
}

/// The metres of the steps the figures count (no break, no jump), on the sphere and along the geodesics.
std::pair<double, double> pathUnderBothModels(const corvel::ParsedTrack& track)
{
    using namespace corvel;
    const std::vector<std::size_t> breaks = ElevationProfileBuilder::partBreaks(track.points, track.partStarts);
    const std::vector<double> along = ElevationProfileBuilder::distancesAcross(track.points, breaks);
    double geodesic = 0;
    for (std::size_t i = 1; i < track.points.size(); ++i)
        if (along[i] > along[i - 1]) {
            const TrackPoint& a = track.points[i - 1];
            const TrackPoint& b = track.points[i];
            geodesic += geodesicDistance({a.latitude, a.longitude}, {b.latitude, b.longitude});
        }
    return {along.empty() ? 0.0 : along.back(), geodesic};
}

} // namespace

int main(int argc, char** argv)
{
    using namespace corvel;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        std::string name = path.filename().string();
        const bool gzipped = name.ends_with(".gz");
        if (gzipped)
            name.resize(name.size() - 3);
        const std::string ext = std::filesystem::path(name).extension().string();
        try {
            std::ifstream in(path, std::ios::binary);
            std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            if (gzipped)
                bytes = Gzip::decompress(bytes);
            ParsedTrack track;
            SourceFileFormat format = SourceFileFormat::gpx;
            if (ext == ".gpx" || ext == ".GPX") {
                track = GPXParser::parse(bytes);
            } else if (ext == ".tcx") {
                format = SourceFileFormat::tcx;
                track = TCXParser::parse(bytes);
            } else if (ext == ".fit" || ext == ".FIT") {
                format = SourceFileFormat::fit;
                track = FITParser{}.parse(bytes);
            } else {
                continue;
            }
            const ActivityType type = ImportService::suggestedType(track, format).value_or(ActivityType::other);
            const ActivityStats s = ImportService::figures(track, {PauseRule{}, type}).stats;
            std::string line = path.string() + "\t" + std::string(rawValue(type)) + "\t" + std::to_string(track.points.size());
            line += "\t" + cell(s.duration, 0) + "\t" + cell(track.deviceElapsed, 0);
            line += "\t" + cell(s.movingDuration, 0) + "\t" + cell(track.deviceTimerTime, 0);
            line += "\t" + cell(s.distance, 0) + "\t" + cell(track.deviceDistance, 0);
            line += "\t" + cell(s.elevationGain, 0) + "\t" + cell(track.deviceAscent, 0);
            line += "\t" + cell(s.elevationLoss, 0) + "\t" + cell(track.deviceDescent, 0);
            line += "\t" + cell(s.maxSpeed, 2) + "\t" + cell(track.deviceMaxSpeed, 2);
            // The climb of the points alone, whatever the device counted.
            const auto [gain, loss] = ActivityStatsCalculator::elevationGainLoss(track.points, track.partStarts);
            line += "\t" + cell(gain, 0) + "\t" + cell(loss, 0);
            const auto [sphere, geodesic] = pathUnderBothModels(track);
            line += "\t" + cell(sphere, 1) + "\t" + cell(geodesic, 1) + "\n";
            std::fputs(line.c_str(), stdout);
        } catch (const std::exception& e) {
            std::fputs((path.string() + "\tERROR\t" + e.what() + "\n").c_str(), stdout);
        }
    }
    return 0;
}
