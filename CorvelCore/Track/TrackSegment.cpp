/*
 * Cuts a segment's points out of a track, computes the figures of that cut, and turns a list of
 * segments into a JSON column and back. The value constructor orders its two indexes, but readList
 * fills the fields directly, so trackSlice has to cope with reversed or out-of-range values. stats
 * relies on trackSlice and repeats its clamp to express the part starts relative to the slice.
 * Both decodeList overloads end in readList, which alone keeps an unreadable document apart from
 * an empty list.
 */
#include "CorvelCore/Track/TrackSegment.h"

#include <algorithm>

#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/JsonColumn.h"

namespace corvel {

TrackSegment::TrackSegment(Uuid id_, std::string name_, std::int64_t a, std::int64_t b,
                           std::optional<TrackPhase> phase_)
    : id(id_), name(std::move(name_)), startIndex(std::min(a, b)), endIndex(std::max(a, b)), phase(phase_)
{
}

Track TrackSegment::trackSlice(const Track& track) const
{
    // Stored indices come from a JSON column and may be in either order; a
    // reversed range holds no point.
    if (track.empty() || startIndex > endIndex)
        return {};
    const auto last = static_cast<std::int64_t>(track.size()) - 1;
    // With 10 points, stored 4 to 20 becomes 4 to 9. A range wholly outside the track shrinks to
    // its nearest end point: 15 to 20 gives point 9 alone, -5 to -2 gives point 0 alone.
    const std::int64_t first = std::max<std::int64_t>(0, std::min(startIndex, last));
    const std::int64_t end = std::max(first, std::min(endIndex, last));
    if (first == 0 && end == last)
        return track;
    return Track(track.begin() + first, track.begin() + end + 1);
}

ActivityStats TrackSegment::stats(const Track& track, std::span<const std::size_t> partStarts,
                                 const ActivityStatsCalculator::FigureRule& rule) const
{
    const Track slice = trackSlice(track);
    // The empty slice must leave here: below, slice.size() - 1 would wrap around.
    if (partStarts.empty() || slice.empty())
        return ActivityStatsCalculator::compute(slice, {}, rule);
    // This must stay the same clamp as in trackSlice, or the part starts would be shifted against
    // the slice's points.
    const auto first = static_cast<std::size_t>(std::max<std::int64_t>(
        0, std::min(startIndex, static_cast<std::int64_t>(track.size()) - 1)));
    return ActivityStatsCalculator::compute(
        slice, ActivityStatsCalculator::partStartsWithin(partStarts, first, first + slice.size() - 1), rule);
}

std::optional<std::vector<std::uint8_t>> TrackSegment::encodeList(const std::vector<TrackSegment>& segments)
{
    if (segments.empty())
        return std::nullopt;
    Json document = Json::array();
    for (const auto& s : segments) {
        Json o = Json::object();
        o["id"] = s.id.toString();
        o["name"] = s.name;
        o["startIndex"] = s.startIndex;
        o["endIndex"] = s.endIndex;
        if (s.phase)
            o["phase"] = std::string(rawValue(*s.phase));
        document.push_back(std::move(o));
    }
    return JsonColumn::encode(document, "segmentsData");
}

std::vector<TrackSegment> TrackSegment::decodeList(std::span<const std::uint8_t> bytes)
{
    return readList(bytes).value_or(std::vector<TrackSegment>{});
}

std::optional<std::vector<TrackSegment>> TrackSegment::readList(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return std::vector<TrackSegment>{};
    try {
        const Json document = JsonColumn::parse(bytes);
        std::vector<TrackSegment> out;
        for (const Json& element : JsonColumn::array(document)) {
            const Json& o = JsonColumn::object(element);
            TrackSegment s;
            s.id = JsonColumn::requiredUuid(o, "id");
            s.name = JsonColumn::requiredString(o, "name");
            const auto start = JsonText::integer(o, "startIndex");
            const auto end = JsonText::integer(o, "endIndex");
            // One incomplete element rejects the whole list, so a caller never gets a partial one.
            if (!start || !end)
                return std::nullopt;
            // Stored indexes are taken as they are, without reordering.
            s.startIndex = *start;
            s.endIndex = *end;
            if (const auto raw = JsonColumn::optionalString(o, "phase")) {
                s.phase = fromRawValue<TrackPhase>(*raw);
                // A phase text that matches no TrackPhase also rejects the document, rather than
                // passing for a segment without a phase.
                if (!s.phase)
                    return std::nullopt;
            }
            out.push_back(std::move(s));
        }
        return out;
    } catch (const JsonColumn::Unreadable&) {
        // Only Unreadable means "does not decode"; other exceptions, such as a failed allocation,
        // reach the caller.
        return std::nullopt;
    }
}

std::vector<TrackSegment> TrackSegment::decodeList(std::optional<std::span<const std::uint8_t>> bytes)
{
    if (!bytes)
        return {};
    return decodeList(*bytes);
}

} // namespace corvel
