// trackinfo: reads the track files named on the command line and prints one
// tab-separated line per file: path, format, point count, distance along the
// points in metres, first and last point times (RFC 3339 UTC, or "-"); for a
// file that cannot be read: path, "ERROR" and the error. With --read-only
// first, the distance is "-": what is timed is then the read alone, as a
// peer that only reads the file does (the distance, by GeoMath's formula with
// the library's calls for a long step only, adds a fifth to the process).

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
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

// The sine of an angle in radians. Below 1e-3 (the half step of some 12 km)
// the series to x⁵, whose first term left out is under 1e-22 of x, a
// thousandth of the last place: the same value as the library's within a unit
// in the last place, at a few multiplications instead of a call.
double sine(double x) noexcept
{
    if (std::abs(x) >= 1e-3)
        return std::sin(x);
    const double x2 = x * x;
    return x * (1 - x2 * (1.0 / 6) * (1 - x2 * 0.05));
}

// The cosine of the latitudes of a track (radians), each from the sine and
// cosine of an anchor less than 1e-3 away (some 6 km) by the series of the
// difference to its fifth power, a new anchor, by the library, beyond: the
// points of a track lie near each other.
class LatitudeCosine {
public:
    double operator()(double phi) noexcept
    {
        const double d = phi - anchor_;
        if (!(std::abs(d) < 1e-3)) {
            anchor_ = phi;
            cos_ = std::cos(phi);
            sin_ = std::sin(phi);
            return cos_;
        }
        const double d2 = d * d;
        return cos_ * (1 - d2 * 0.5 * (1 - d2 * (1.0 / 12))) - sin_ * (d * (1 - d2 * (1.0 / 6) * (1 - d2 * 0.05)));
    }

private:
    double anchor_ = std::numeric_limits<double>::quiet_NaN();
    double cos_ = 1;
    double sin_ = 0;
};

// The angle whose sine is s, for s = √a of a step: asin(s) = atan2(√a, √(1 − a)),
// by the series to s⁵ below 1e-4 (steps under some 1.2 km; the first term
// left out under 5e-18 of s), the library's function above.
double halfAngle(double a) noexcept
{
    const double s = std::sqrt(a);
    if (a >= 1e-8) // s ≥ 1e-4, told without waiting for the root
        return std::atan2(s, std::sqrt(1 - a));
    const double s2 = s * s;
    return s + s * s2 * (1.0 / 6 + s2 * 0.075);
}

// The sum of GeoMath::haversine over the steps of the track, the same
// formula, within a few units in the last place of each step: each point's
// cosine taken once rather than once for each of its two steps, and it, a
// short step's sines and its angle by their series rather than the library's calls. The
// distance of a million points would otherwise take longer than their read
// (six library calls a point, against gpsbabel, which sums none).
double distanceAlong(const std::vector<corvel::TrackPoint>& points)
{
    constexpr double pi = std::numbers::pi;
    double distance = 0;
    if (points.empty())
        return distance;
    // Degrees into radians by one multiplication rather than a division: a unit in the last place.
    constexpr double radians = pi / 180;
    constexpr double halfRadians = radians * 0.5;
    LatitudeCosine cosine;
    double cosPrevious = cosine(points[0].latitude * radians);
    for (std::size_t k = 1; k < points.size(); ++k) {
        const double lat1 = points[k - 1].latitude;
        const double lat2 = points[k].latitude;
        const double h = (lat2 - lat1) * halfRadians;
        const double kk = (points[k].longitude - points[k - 1].longitude) * halfRadians;
        const double sinK = sine(kk);
        const double sinH = sine(h);
        const double cosNext = cosine(lat2 * radians);
        const double a = cosPrevious * cosNext * sinK * sinK + sinH * sinH;
        distance += 2 * halfAngle(a) * corvel::GeoMath::earthRadius;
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
