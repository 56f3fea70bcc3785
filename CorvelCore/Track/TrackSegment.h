#pragma once
// A named range of a track's points (both ends inclusive), and the JSON
// document in which an activity keeps its segments (`segmentsData`).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivityStats.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/TrackPhase.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

struct TrackSegment {
    Uuid id;
    std::string name;
    std::int64_t startIndex = 0;
    std::int64_t endIndex = 0;
    std::optional<TrackPhase> phase;   ///< set for phase segments only

    TrackSegment() = default;
    /// Stores the smaller of `a` and `b` as startIndex and the larger as endIndex.
    TrackSegment(Uuid id, std::string name, std::int64_t a, std::int64_t b,
                 std::optional<TrackPhase> phase = std::nullopt);

    /// The points of the range with its indexes clamped to the track; empty
    /// for an empty track and for stored indexes with start after end.
    Track trackSlice(const Track& track) const;
    /// Statistics of trackSlice(track); `partStarts` are the track's, the
    /// step into one within the range covering no ground.
    /// The figures of the slice, under the figure rule of the activity or route it belongs to.
    ActivityStats stats(const Track& track, std::span<const std::size_t> partStarts,
                        const ActivityStatsCalculator::FigureRule& rule) const;

    /// The stored form: a JSON array of {"id","name","startIndex","endIndex"[,"phase"]}.
    /// Nothing for an empty list: the attribute is then cleared. A document
    /// that cannot be encoded throws instead of giving nothing, so that the
    /// stored list is kept rather than cleared.
    static std::optional<std::vector<std::uint8_t>> encodeList(const std::vector<TrackSegment>& segments);
    /// Reads the stored form. No bytes, empty bytes or a document that does not
    /// decode as a whole give an empty list.
    static std::vector<TrackSegment> decodeList(std::optional<std::span<const std::uint8_t>> bytes);
    static std::vector<TrackSegment> decodeList(std::span<const std::uint8_t> bytes);
    /// The same, but none for a document that does not decode as a whole, so
    /// that a caller can keep it rather than take it for an empty list.
    static std::optional<std::vector<TrackSegment>> readList(std::span<const std::uint8_t> bytes);

    friend bool operator==(const TrackSegment& a, const TrackSegment& b) noexcept
    {
        return a.id == b.id && a.name == b.name && a.startIndex == b.startIndex
            && a.endIndex == b.endIndex && a.phase == b.phase;
    }
};

} // namespace corvel
