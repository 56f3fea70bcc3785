/*
 * Converts a list of points to its JSON document and back. read does the parsing and reports
 * failure as no value, which decode turns into an empty list; encode checks the numbers first,
 * then sorts and writes a copy. Both directions use the same stable sort, so points at equal
 * positions keep their order through a round trip.
 */
#include "CorvelCore/Track/POICodec.h"

#include <algorithm>
#include <cmath>

#include "CorvelCore/Track/JsonColumn.h"
#include "CorvelCore/Track/RecordEncodingError.h"

namespace corvel::POICodec {
namespace {

void sortByPosition(std::vector<TrackPOI>& points)
{
    std::stable_sort(points.begin(), points.end(),
                     [](const TrackPOI& a, const TrackPOI& b) { return a.posMeters < b.posMeters; });
}

TrackPOI::Kind readKind(const Json& element)
{
    // Kinds added by later versions must not make the whole list unreadable.
    if (auto text = JsonText::string(element, "kind"))
        if (auto kind = fromRawValue<TrackPOI::Kind>(*text))
            return *kind;
    return TrackPOI::Kind::other;
}

} // namespace

std::vector<TrackPOI> decode(std::span<const std::uint8_t> bytes)
{
    return read(bytes).value_or(std::vector<TrackPOI>{});
}

std::optional<std::vector<TrackPOI>> read(std::span<const std::uint8_t> bytes)
{
    // Zero bytes count as a readable empty list, which keeps them apart from the failure reported
    // below.
    if (bytes.empty())
        return std::vector<TrackPOI>{};
    std::vector<TrackPOI> points;
    try {
        const Json document = JsonColumn::parse(bytes);
        for (const auto& value : JsonColumn::array(document)) {
            const Json& element = JsonColumn::object(value);
            TrackPOI poi;
            auto id = JsonColumn::optionalUuid(element, "id");
            // A point stored without an id gets a different one at each read, until the list is
            // encoded again and the id is written with it.
            poi.id = id ? *id : Uuid::random();
            poi.name = JsonColumn::requiredString(element, "name");
            poi.kind = readKind(element);
            poi.posMeters = JsonColumn::requiredNumber(element, "posMeters");
            points.push_back(std::move(poi));
        }
    } catch (const JsonColumn::Unreadable&) {
        // One unreadable element gives up the whole list, including the points already collected.
        return std::nullopt;
    }
    sortByPosition(points);
    return points;
}

std::optional<std::vector<std::uint8_t>> encode(std::span<const TrackPOI> points)
{
    if (points.empty())
        return std::nullopt;
    // Checked before sorting: a NaN has no place in the order either.
    for (const auto& poi : points)
        if (!std::isfinite(poi.posMeters))
            throw RecordEncodingError(RecordEncodingErrorKind::nonFiniteNumber, "poiData");
    // The span is read-only, so the sort works on a copy and the caller's order stays as it was.
    std::vector<TrackPOI> sorted(points.begin(), points.end());
    sortByPosition(sorted);
    Json list = Json::array();
    for (const auto& poi : sorted) {
        Json element = Json::object();
        element["id"] = poi.id.toString();
        element["name"] = poi.name;
        element["kind"] = std::string(rawValue(poi.kind));
        element["posMeters"] = poi.posMeters;
        list.push_back(std::move(element));
    }
    return JsonColumn::encode(list, "poiData");
}

} // namespace corvel::POICodec
