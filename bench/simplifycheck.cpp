// simplifycheck: what "Simplifier" does to the climb of every track file named
// on the command line, read as an import reads it. One tab-separated line per
// file: path, points, the climb of the points (gain, loss, as the figures
// count it), then for each tolerance (2, 5, 10, 20 m) the points kept, gain
// and loss, first of the shape alone (TrackOperations::simplifyShape), then of
// the simplification the sheet applies (TrackOperations::simplifyParts), and
// the milliseconds that took. A file that does not read gives path, "ERROR"
// and the error.

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/TrackOperations.h"
#include "bench/TrackFileRead.h"

int main(int argc, char** argv)
{
    using namespace corvel;
    const auto cell = [](double v, int decimals) { return Numbers::formatFixed(v, decimals); };
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        try {
            const std::optional<bench::TrackFile> file = bench::readTrackFile(path);
            if (!file)
                continue;
            const ParsedTrack& track = file->track;
            const auto [gain, loss] = ActivityStatsCalculator::elevationGainLoss(track.points, track.partStarts);
            std::string line = path.string() + "\t" + std::to_string(track.points.size()) + "\t" + cell(gain, 3) + "\t"
                + cell(loss, 3);
            for (const double tolerance : {2.0, 5.0, 10.0, 20.0}) {
                const auto shape = TrackOperations::simplifyShape(track.points, tolerance, track.partStarts);
                const auto [shapeGain, shapeLoss] = ActivityStatsCalculator::elevationGainLoss(shape.points, shape.partStarts);
                const auto started = std::chrono::steady_clock::now();
                const auto kept = TrackOperations::simplifyParts(track.points, tolerance, track.partStarts);
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
                const auto [keptGain, keptLoss] = ActivityStatsCalculator::elevationGainLoss(kept.points, kept.partStarts);
                line += "\t" + std::to_string(shape.points.size()) + "\t" + cell(shapeGain, 3) + "\t" + cell(shapeLoss, 3);
                line += "\t" + std::to_string(kept.points.size()) + "\t" + cell(keptGain, 3) + "\t" + cell(keptLoss, 3)
                    + "\t" + cell(ms, 1);
            }
            std::fputs((line + "\n").c_str(), stdout);
        } catch (const std::exception& e) {
            std::fputs((path.string() + "\tERROR\t" + e.what() + "\n").c_str(), stdout);
        }
    }
    return 0;
}
