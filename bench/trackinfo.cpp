// trackinfo: reads the track files named on the command line and prints one
// tab-separated line per file: path, format, point count, distance along the
// points in metres, first and last point times (RFC 3339 UTC, or "-"); for a
// file that cannot be read: path, "ERROR" and the error. With --read-only
// first, the distance is "-": what is timed is then the read alone, as a
// peer that only reads the file does (the distance of a million points is
// three calls to the maths library per point, half the process's time).

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvelCore/Import/FITParser.h"
#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Import/ParsedTrack.h"
#include "CorvelCore/Import/TCXParser.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace {

std::string lowercasedExtension(const std::filesystem::path& path)
{
    std::string ext = path.extension().string();
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

std::string timeOrDash(const std::optional<corvel::Date>& d)
{
    return d ? corvel::UtcCalendar::formatRfc3339(*d) : std::string("-");
}

void printLine(const std::string& line) { std::fwrite(line.data(), 1, line.size(), stdout); }

// The sum of GeoMath::haversine over the steps of the track, the same
// operations in the same order, but each point's cosine taken once rather
// than once for each of its two steps: the distance of a long track is a
// good share of the time a reader's process takes.
double distanceAlong(const std::vector<corvel::TrackPoint>& points)
{
    constexpr double pi = std::numbers::pi;
    double distance = 0;
    if (points.empty())
        return distance;
    double cosPrevious = std::cos(points[0].latitude * pi / 180);
    for (std::size_t k = 1; k < points.size(); ++k) {
        const double lat1 = points[k - 1].latitude;
        const double lat2 = points[k].latitude;
        const double h = (lat2 - lat1) * pi / 180 * 0.5;
        const double kk = (points[k].longitude - points[k - 1].longitude) * pi / 180 * 0.5;
        const double sinK = std::sin(kk);
        const double sinH = std::sin(h);
        const double cosNext = std::cos(lat2 * pi / 180);
        const double a = cosPrevious * cosNext * sinK * sinK + sinH * sinH;
        const double c = std::atan2(std::sqrt(a), std::sqrt(1 - a));
        distance += 2 * c * corvel::GeoMath::earthRadius;
        cosPrevious = cosNext;
    }
    return distance;
}

} // namespace

int main(int argc, char** argv)
{
    const bool readOnly = argc > 1 && std::string_view(argv[1]) == "--read-only";
    const int firstFile = readOnly ? 2 : 1;
    if (argc <= firstFile) {
        std::fputs("usage: trackinfo [--read-only] FILE...\n", stderr);
        return 2;
    }
    for (int i = firstFile; i < argc; ++i) {
        const std::string path = argv[i];
        const std::string ext = lowercasedExtension(path);
        try {
            corvel::ParsedTrack track;
            std::string format;
            if (ext == ".gpx") {
                format = "gpx";
                track = corvel::GPXParser::parseFile(path);
            } else if (ext == ".tcx") {
                format = "tcx";
                track = corvel::TCXParser::parseFile(path);
            } else if (ext == ".fit") {
                format = "fit";
                track = corvel::FITParser{}.parseFile(path);
            } else {
                printLine(path + "\tERROR\tunsupported\n");
                continue;
            }
            std::optional<corvel::Date> firstTime;
            std::optional<corvel::Date> lastTime;
            if (!track.points.empty()) {
                firstTime = track.points.front().timestamp;
                lastTime = track.points.back().timestamp;
            }
            const std::string distance =
                readOnly ? std::string("-") : corvel::Numbers::formatFixed(distanceAlong(track.points), 1);
            printLine(path + "\t" + format + "\t" + std::to_string(track.points.size()) + "\t" + distance + "\t" + timeOrDash(firstTime) + "\t" + timeOrDash(lastTime) + "\n");
        } catch (const std::exception& e) {
            printLine(path + "\tERROR\t" + e.what() + "\n");
        }
    }
    std::fflush(stdout);
    return 0;
}
