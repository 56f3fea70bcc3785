#include "CorvelCore/Import/GPXWriter.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

#include "CorvelCore/Import/XmlValues.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/UtcCalendar.h"

namespace corvel {

std::string_view errorKindName(GPXWriteErrorKind kind) noexcept
{
    switch (kind) {
    case GPXWriteErrorKind::encodingFailed: return "encodingFailed";
    }
    return "unknown";
}

namespace GPXWriter {

namespace {

constexpr std::string_view kDocumentStart = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"";
constexpr std::string_view kNamespaces = "\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
                                         "xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v1\"";

std::string coordinate(double degrees) { return Numbers::formatFixed(degrees, 7); }

// Readers refuse or skip a position that is not on the globe; such a point
// or waypoint is left out rather than make the document unreadable.
bool onTheGlobe(double latitude, double longitude)
{
    return std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90
        && std::fabs(longitude) <= 180;
}

// Always two decimals: a file whose altitudes read "76.0" beside "76.20"
// looks as though its points came from two devices.
std::string altitude(double metres) { return Numbers::formatFixed(metres, 2); }

// Rounded half away from zero; nothing when the value has no 64-bit integer form.
std::optional<std::string> wholeNumber(double value)
{
    const double r = std::round(value);
    if (!std::isfinite(r) || r < -9223372036854775808.0 || r >= 9223372036854775808.0)
        return std::nullopt;
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(r));
    return std::string(buffer, result.ptr);
}

// Whole seconds: the fraction is dropped, not rounded.
std::string timeText(Date d) { return UtcCalendar::formatRfc3339(dateFromSeconds(std::floor(secondsSince1970(d)))); }

// A copy's time: its milliseconds when it has a fraction.
std::string exactTimeText(Date d)
{
    const double seconds = secondsSince1970(d);
    return UtcCalendar::formatRfc3339(d, seconds == std::floor(seconds) ? 0 : 3);
}

void checkedAppendEscaped(std::string& out, std::string_view text)
{
    if (!XmlValues::isValidUtf8(text))
        throw GPXWriteError(GPXWriteErrorKind::encodingFailed);
    out += escaped(text);
}

// <corvel:madeFrom digest="…" edit="…"/>, with the edit's amount, half or
// direction where it has one: where the copy came from, never its figures.
void appendMadeFrom(std::string& doc, const CopySource& source)
{
    doc += "<corvel:madeFrom digest=\"";
    checkedAppendEscaped(doc, source.digest);
    doc += "\" edit=\"";
    doc += rawValue(source.edit);
    doc += "\"";
    if (source.amount != 0 && std::isfinite(source.amount))
        doc += " amount=\"" + Numbers::format(source.amount) + "\"";
    if (source.half != 0)
        doc += " half=\"" + std::to_string(source.half) + "\"";
    if (source.reversed)
        doc += " reversed=\"1\"";
    doc += "/>";
}

} // namespace

bool beginsAsWrittenHere(std::string_view head) noexcept
{
    if (!head.starts_with(kDocumentStart))
        return false;
    const std::size_t tagEnd = head.find('>', kDocumentStart.size());
    const std::size_t namespaces = head.find(kNamespaces, kDocumentStart.size());
    return namespaces != std::string_view::npos && namespaces < tagEnd;
}

std::string escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // XML 1.0 has no form for these: a document holding one is not
        // well-formed, so they are dropped (a title may come from a file name).
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r')
            continue;
        if (byte == 0xef && (text.substr(i + 1, 2) == "\xbf\xbe" || text.substr(i + 1, 2) == "\xbf\xbf")) {
            // U+FFFE, U+FFFF
            i += 2;
            continue;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

std::vector<std::uint8_t> write(std::string_view name, std::optional<ActivityType> activityType,
                                std::span<const TrackPoint> points, std::span<const RouteWaypoint> waypoints)
{
    return write(name, activityType, points, waypoints, KeptContent{});
}

std::vector<std::uint8_t> write(std::string_view name, std::optional<ActivityType> activityType,
                                std::span<const TrackPoint> points, std::span<const RouteWaypoint> waypoints,
                                const KeptContent& kept)
{
    return write(name, activityType, points, waypoints, kept, {});
}

std::vector<std::uint8_t> write(std::string_view name, std::optional<ActivityType> activityType,
                                std::span<const TrackPoint> points, std::span<const RouteWaypoint> waypoints,
                                const KeptContent& kept, std::span<const std::size_t> partStarts)
{
    std::string doc;
    doc.reserve(256 + points.size() * 96);
    doc += kDocumentStart;
    // The reader trims the attribute; a blank one would read as no creator.
    std::string creator;
    if (kept.creator)
        checkedAppendEscaped(creator, *kept.creator);
    doc += XmlValues::trimmed(creator).empty() ? std::string_view("Corvel") : std::string_view(creator);
    doc += kNamespaces;
    const bool ours = kept.copyIdentifier || !kept.madeFrom.empty();
    if (ours)
        doc += " xmlns:corvel=\"urn:corvel:gpx:1\"";
    doc += ">\n";

    // The document's first name element is taken as its name when the file
    // is rewritten again; with waypoints before the track, that is the
    // metadata's.
    if (!kept.waypoints.empty() || ours) {
        doc += "  <metadata>";
        if (!kept.waypoints.empty()) {
            doc += "<name>";
            checkedAppendEscaped(doc, name);
            doc += "</name>";
        }
        if (ours) {
            doc += "<extensions>";
            if (kept.copyIdentifier) {
                doc += "<corvel:copy>";
                checkedAppendEscaped(doc, *kept.copyIdentifier);
                doc += "</corvel:copy>";
            }
            for (const CopySource& source : kept.madeFrom)
                appendMadeFrom(doc, source);
            doc += "</extensions>";
        }
        doc += "</metadata>\n";
    }
    // Children in the order of the GPX 1.1 schema: name, sym, type.
    for (const ParsedWaypoint& w : kept.waypoints) {
        if (!onTheGlobe(w.latitude, w.longitude))
            continue;
        doc += "  <wpt lat=\"" + coordinate(w.latitude) + "\" lon=\"" + coordinate(w.longitude) + "\">";
        for (const auto& [tag, value] : {std::pair{"name", &w.name}, {"sym", &w.symbol}, {"type", &w.type}}) {
            if (!*value || value->value().empty())
                continue;
            doc += std::string("<") + tag + ">";
            checkedAppendEscaped(doc, **value);
            doc += std::string("</") + tag + ">";
        }
        doc += "</wpt>\n";
    }

    for (const RouteWaypoint& w : waypoints) {
        if (w.role == RouteWaypoint::Role::shaping || !onTheGlobe(w.latitude, w.longitude))
            continue;
        doc += "  <wpt lat=\"" + coordinate(w.latitude) + "\" lon=\"" + coordinate(w.longitude) + "\">";
        if (w.name && !w.name->empty()) {
            doc += "<name>";
            checkedAppendEscaped(doc, *w.name);
            doc += "</name>";
        }
        if (w.role == RouteWaypoint::Role::stageStop)
            doc += "<type>stage-stop</type>";
        doc += "</wpt>\n";
    }

    doc += "  <trk>\n    <name>";
    checkedAppendEscaped(doc, name);
    doc += "</name>\n";
    if (activityType) {
        doc += "    <type>";
        checkedAppendEscaped(doc, rawValue(*activityType));
        doc += "</type>\n";
    }
    doc += "    <trkseg>\n";
    auto part = partStarts.begin();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const TrackPoint& p = points[i];
        while (part != partStarts.end() && *part < i)
            ++part;
        if (i > 0 && part != partStarts.end() && *part == i)
            doc += "    </trkseg>\n    <trkseg>\n";
        if (!onTheGlobe(p.latitude, p.longitude))
            continue;
        doc += "      <trkpt lat=\"";
        doc += kept.exact ? Numbers::format(p.latitude) : coordinate(p.latitude);
        doc += "\" lon=\"";
        doc += kept.exact ? Numbers::format(p.longitude) : coordinate(p.longitude);
        doc += "\">";
        if (p.altitude && std::isfinite(*p.altitude))
            doc += "<ele>" + (kept.exact ? Numbers::formatFixed(*p.altitude, 3) : altitude(*p.altitude)) + "</ele>";
        if (p.timestamp)
            doc += "<time>" + (kept.exact ? exactTimeText(*p.timestamp) : timeText(*p.timestamp)) + "</time>";
        const auto hr = p.heartRate ? wholeNumber(*p.heartRate) : std::nullopt;
        const auto cad = p.cadence ? wholeNumber(*p.cadence) : std::nullopt;
        const auto power = p.power ? wholeNumber(*p.power) : std::nullopt;
        if (hr || cad || power) {
            doc += "<extensions><gpxtpx:TrackPointExtension>";
            if (hr)
                doc += "<gpxtpx:hr>" + *hr + "</gpxtpx:hr>";
            if (cad)
                doc += "<gpxtpx:cad>" + *cad + "</gpxtpx:cad>";
            if (power)
                doc += "<gpxtpx:power>" + *power + "</gpxtpx:power>";
            doc += "</gpxtpx:TrackPointExtension></extensions>";
        }
        doc += "</trkpt>\n";
    }
    doc += "    </trkseg>\n  </trk>\n</gpx>\n";
    return std::vector<std::uint8_t>(doc.begin(), doc.end());
}

} // namespace GPXWriter

} // namespace corvel
