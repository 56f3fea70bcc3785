#include "CorvelCore/Store/RecordedTimes.h"

#include <bit>
#include <cstdint>
#include <exception>
#include <set>
#include <unordered_map>
#include <vector>

#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/TrackPointCodec.h"

namespace corvel::RecordedTimes {

namespace {

struct PlaceKey {
    std::uint64_t latitude;
    std::uint64_t longitude;
    bool operator==(const PlaceKey&) const = default;
};

struct PlaceHash {
    std::size_t operator()(const PlaceKey& k) const noexcept
    {
        return std::hash<std::uint64_t>{}(k.latitude * 0x9E3779B97F4A7C15ULL ^ k.longitude);
    }
};

// Copies are written to the last bit of each coordinate, so equal doubles are one place.
PlaceKey keyOf(const TrackPoint& p) noexcept
{
    return {std::bit_cast<std::uint64_t>(p.latitude + 0.0), std::bit_cast<std::uint64_t>(p.longitude + 0.0)};
}

} // namespace

Track takenFrom(const Track& copy, std::span<const TrackPoint> source)
{
    std::unordered_map<PlaceKey, std::optional<Date>, PlaceHash> times;
    times.reserve(source.size());
    for (const TrackPoint& p : source)
        if (p.timestamp)
            times.try_emplace(keyOf(p), p.timestamp);
    Track timed = copy;
    for (TrackPoint& p : timed)
        if (const auto found = times.find(keyOf(p)); found != times.end())
            p.timestamp = found->second;
    return timed;
}

Track ofCopy(SqliteActivityRepository& repository, const Uuid& id, const Track& points)
{
    // The sources from the copy up; a link to itself or back down ends the walk.
    std::vector<Track> sources;
    std::set<Uuid> seen{id};
    Uuid at = id;
    try {
        for (int link = 0; link < mostLinks; ++link) {
            const std::optional<Uuid> from = repository.fetchEditedFromActivityId(at);
            if (!from || !seen.insert(*from).second)
                break;
            const auto blob = repository.fetchTrackData(*from);
            if (!blob || blob->empty())
                break;
            sources.push_back(TrackPointCodec::decodePointsOnly(*blob));
            at = *from;
        }
    } catch (const std::exception&) {
        // An unreadable source ends the walk: the sources read so far still say their times.
    }
    if (sources.empty())
        return points;
    // From the first recording down, each copy takes its source's times.
    for (std::size_t i = sources.size() - 1; i > 0; --i)
        sources[i - 1] = takenFrom(sources[i - 1], sources[i]);
    return takenFrom(points, sources.front());
}

} // namespace corvel::RecordedTimes
