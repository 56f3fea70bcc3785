// simplifycheck: what "Simplifier" does to the climb of every track file named
// on the command line, read as an import reads it. One tab-separated line per
// file: path, points, the climb of the points (gain, loss, as the figures
// count it), then for each tolerance (2, 5, 10, 20 m) the points kept, gain
// and loss, first of the shape alone (TrackOperations::simplifyShape), then of
// the simplification the sheet applies (TrackOperations::simplifyParts), and
// the milliseconds that took. A file that does not read gives path, "ERROR"
// and the error.
//
// With --monotone first: for each file, 60 tolerances drawn at random over
// 0 … 50 m (a seed of its own, printed), ascending: path, the seed, the points
// at the smallest and the largest, how many steps kept more points than the
// one before ("MORE" when any, else "monotone"), and how many left the climb
// off by more than the simplification allows (`climbShare`, `climbSlack`).
//
// With --placement first: for each file with times, at each tolerance (2, 5,
// 10, 20 m), how far from where it was a photo taken at any of its points'
// times is placed on the simplified copy (MediaTrackResolver by time): path,
// the points measured, then per tolerance the points kept and the largest
// offset in metres. Only the points a time places at themselves on the whole
// track are measured (no stray, no time shared with another point).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <string_view>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/MediaTrackResolver.h"
#include "CorvelCore/Track/TrackOperations.h"
#include "bench/TrackFileRead.h"

namespace {

void monotone(const std::filesystem::path& path, unsigned seed)
{
    using namespace corvel;
    const std::optional<bench::TrackFile> file = bench::readTrackFile(path);
    if (!file || file->track.points.size() < 3)
        return;
    const ParsedTrack& track = file->track;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> metres(0.01, 50);
    std::vector<double> tolerances(60);
    for (double& t : tolerances)
        t = metres(random);
    std::sort(tolerances.begin(), tolerances.end());
    const TrackOperations::Simplification simplification(track.points, track.partStarts);
    const auto [gain, loss] = ActivityStatsCalculator::elevationGainLoss(track.points, track.partStarts);
    const auto off = [](double was, double is) {
        using S = TrackOperations::Simplification;
        return std::fabs(is - was) > std::max(S::climbShare * was, S::climbSlack);
    };
    std::size_t before = track.points.size();
    std::size_t first = 0;
    int more = 0;
    int climbOff = 0;
    for (const double t : tolerances) {
        const auto kept = simplification.kept(t);
        if (first == 0)
            first = kept.points.size();
        more += kept.points.size() > before ? 1 : 0;
        before = kept.points.size();
        const auto [g, l] = ActivityStatsCalculator::elevationGainLoss(kept.points, kept.partStarts);
        climbOff += off(gain, g) || off(loss, l) ? 1 : 0;
    }
    std::fputs((path.string() + "\t" + std::to_string(seed) + "\t" + std::to_string(first) + "\t"
                + std::to_string(before) + "\t" + std::to_string(more) + "\t" + (more > 0 ? "MORE" : "monotone")
                + "\t" + std::to_string(climbOff) + "\n")
                   .c_str(),
               stdout);
}

void placement(const std::filesystem::path& path)
{
    using namespace corvel;
    const std::optional<bench::TrackFile> file = bench::readTrackFile(path);
    if (!file || file->track.points.size() < 3)
        return;
    const ParsedTrack& track = file->track;
    const MediaTrackResolver whole(track.points, track.partStarts);
    std::vector<std::size_t> timed;
    for (std::size_t i = 0; i < track.points.size(); ++i)
        if (track.points[i].timestamp && whole.drawn(i)) {
            // Only a time the whole track places at its own point says where the recorder was.
            const TrackPoint& p = track.points[i];
            const auto self = whole.resolveCoordinate(std::nullopt, p.timestamp, std::nullopt, std::nullopt);
            if (self && GeoMath::haversine(p.latitude, p.longitude, self->latitude, self->longitude) < 0.01)
                timed.push_back(i);
        }
    if (timed.empty())
        return;
    const TrackOperations::Simplification simplification(track.points, track.partStarts);
    std::string line = path.string() + "\t" + std::to_string(timed.size());
    for (const double tolerance : {2.0, 5.0, 10.0, 20.0}) {
        const auto kept = simplification.kept(tolerance);
        const MediaTrackResolver copy(kept.points, kept.partStarts);
        double largest = 0;
        for (const std::size_t i : timed) {
            const TrackPoint& p = track.points[i];
            if (const auto at = copy.resolveCoordinate(std::nullopt, p.timestamp, std::nullopt, std::nullopt))
                largest = std::max(largest, GeoMath::haversine(p.latitude, p.longitude, at->latitude, at->longitude));
        }
        line += "\t" + std::to_string(kept.points.size()) + "\t" + Numbers::formatFixed(largest, 2);
    }
    std::fputs((line + "\n").c_str(), stdout);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace corvel;
    if (argc > 1 && std::string_view(argv[1]) == "--monotone") {
        std::random_device device;
        for (int i = 2; i < argc; ++i) {
            try {
                monotone(argv[i], device());
            } catch (const std::exception& e) {
                std::fputs((std::string(argv[i]) + "\tERROR\t" + e.what() + "\n").c_str(), stdout);
            }
        }
        return 0;
    }
    if (argc > 1 && std::string_view(argv[1]) == "--placement") {
        for (int i = 2; i < argc; ++i) {
            try {
                placement(argv[i]);
            } catch (const std::exception& e) {
                std::fputs((std::string(argv[i]) + "\tERROR\t" + e.what() + "\n").c_str(), stdout);
            }
        }
        return 0;
    }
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
