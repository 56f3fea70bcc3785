/*
 * Finds a coordinate's time zone as that of the nearest reference place in zone1970.tab, and the
 * UTC offset Qt gives that zone at a moment. The table is parsed at the first query and kept, so a
 * later change of TZDIR has no effect. Rows that do not parse are skipped, and a file that cannot
 * be opened leaves the table empty, which comes out as an empty name and then as no offset.
 */
#include "CorvelRender/Photos/PlaceZone.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>

#include "CorvelCore/Track/GeoMath.h"

namespace corvel::PlaceZone {

namespace {

struct ReferencePlace {
    double latitude;
    double longitude;
    std::string zone;
};

// ISO 6709 "±DDMM" or "±DDMMSS" (latitude), "±DDDMM" or "±DDDMMSS" (longitude), in degrees.
std::optional<double> degrees(std::string_view text, std::size_t degreeDigits)
{
    // A sign, the degrees and two digits of minutes are the least accepted: five characters for a
    // latitude, six for a longitude.
    if (text.size() < 1 + degreeDigits + 2 || (text[0] != '+' && text[0] != '-'))
        return std::nullopt;
    const std::string_view digits = text.substr(1);
    for (const char c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;
    auto number = [&](std::size_t from, std::size_t count) {
        int value = 0;
        for (std::size_t i = from; i < from + count; ++i)
            value = value * 10 + (digits[i] - '0');
        return value;
    };
    // "+404251" with two degree digits gives 40 + 42/60 + 51/3600, about 40.7142.
    double value = number(0, degreeDigits);
    if (digits.size() >= degreeDigits + 2)
        value += number(degreeDigits, 2) / 60.0;
    if (digits.size() >= degreeDigits + 4)
        value += number(degreeDigits + 2, 2) / 3600.0;
    // The sign is applied last, so that the minutes count away from zero: "-0330" is -3.5, not
    // -2.5.
    return text[0] == '-' ? -value : value;
}

std::vector<ReferencePlace> readPlaces()
{
    const char* folder = std::getenv("TZDIR");
    const std::string file = std::string(folder != nullptr && *folder != '\0' ? folder : "/usr/share/zoneinfo")
                             + "/zone1970.tab";
    std::vector<ReferencePlace> places;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // Countries, coordinates, zone, comment: separated by tabs.
        const std::size_t first = line.find('\t');
        const std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second == std::string::npos)
            continue;
        // The comment column may be absent: without a third tab the zone runs to the end of the
        // line.
        const std::size_t third = line.find('\t', second + 1);
        const std::string_view where = std::string_view(line).substr(first + 1, second - first - 1);
        const std::string zone = line.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
        // The longitude starts at the second sign.
        const std::size_t split = where.find_first_of("+-", 1);
        if (split == std::string_view::npos)
            continue;
        const auto latitude = degrees(where.substr(0, split), 2);
        const auto longitude = degrees(where.substr(split), 3);
        if (latitude && longitude && !zone.empty())
            places.push_back({*latitude, *longitude, zone});
    }
    return places;
}

const std::vector<ReferencePlace>& places()
{
    // The language runs this initialiser once even when several threads come first together;
    // afterwards the table is only read.
    static const std::vector<ReferencePlace> read = readPlaces();
    return read;
}

} // namespace

std::string zoneNameAt(Coordinate where)
{
    const ReferencePlace* nearest = nullptr;
    double best = 0;
    for (const ReferencePlace& place : places()) {
        const double apart = GeoMath::haversine(where.latitude, where.longitude, place.latitude, place.longitude);
        // The strict comparison keeps the earlier row of the file when two places are equally far.
        if (nearest == nullptr || apart < best) {
            nearest = &place;
            best = apart;
        }
    }
    return nearest != nullptr ? nearest->zone : std::string();
}

std::optional<int> offsetAt(Coordinate where, Date when)
{
    const std::string name = zoneNameAt(where);
    if (name.empty())
        return std::nullopt;
    const QTimeZone zone(QByteArray::fromStdString(name));
    if (!zone.isValid())
        return std::nullopt;
    // Rounded down before 1970 too: -0.5 becomes -1, where a bare cast would give 0.
    const auto seconds = static_cast<qint64>(std::floor(secondsSince1970(when)));
    return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC));
}

} // namespace corvel::PlaceZone
