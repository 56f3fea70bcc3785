/*
 * Cuts, reverses, cleans and merges tracks by building new ones, leaving the inputs unchanged. A
 * part start is the index of the point that opens a part, so cutting, reversing and cleaning must
 * renumber it along with the points. The versions for parted tracks lean on the plain ones for the
 * points and then shift the indices. Cleaning first lists what to drop and then copies the rest,
 * while merging relies on the sort by time to bring duplicates together.
 */
#include "CorvelCore/Track/TrackOperations.h"


#include <algorithm>
#include <cmath>

#include "CorvelCore/Track/GeoMath.h"

namespace corvel::TrackOperations {

// The point at the cut belongs to both halves, so no ground is lost between them: five points cut
// at 2 give 0 to 2 and 2 to 4. An index out of range is clamped, which leaves one half with a
// single point and the other with the whole track.
std::pair<Track, Track> split(const Track& track, std::int64_t index)
{
    if (track.empty())
        return {};
    const auto last = static_cast<std::int64_t>(track.size()) - 1;
    const auto k = static_cast<std::ptrdiff_t>(std::clamp<std::int64_t>(index, 0, last));
    return {Track(track.begin(), track.begin() + k + 1), Track(track.begin() + k, track.end())};
}

std::pair<TrackPointCodec::PartedTrack, TrackPointCodec::PartedTrack> splitParts(const TrackPointCodec::PartedTrack& track,
                                                                                 std::int64_t index)
{
    auto [first, second] = split(track.points, index);
    std::pair<TrackPointCodec::PartedTrack, TrackPointCodec::PartedTrack> halves{{std::move(first), {}},
                                                                                 {std::move(second), {}}};
    if (halves.first.points.empty())
        return halves;
    // Taken from the first half's size because the index passed in may have been clamped.
    const std::size_t cut = halves.first.points.size() - 1;
    for (const std::size_t s : track.partStarts) {
        if (s == 0 || s >= track.points.size())
            continue;
        // A part that opens right at the cut is noted in the first half only, since the second
        // begins there anyway. Later starts count from the shared point: with the cut at 5, a
        // start at 7 becomes 2.
        if (s <= cut)
            halves.first.partStarts.push_back(s);
        else
            halves.second.partStarts.push_back(s - cut);
    }
    return halves;
}

Date mirroredTime(Date t, Date first, Date last) noexcept { return first + (last - t); }

TrackPointCodec::PartedTrack reverseParts(const TrackPointCodec::PartedTrack& track)
{
    TrackPointCodec::PartedTrack reversed{reverse(track.points), {}};
    const std::size_t n = track.points.size();
    // The point before a start ends its part, so it opens one once reversed: of 10 points with a
    // start at 4, old point 3 lands at 6, which is 10 - 4. Going backwards keeps ascending starts
    // ascending.
    for (auto s = track.partStarts.rbegin(); s != track.partStarts.rend(); ++s)
        if (*s > 0 && *s < n)
            reversed.partStarts.push_back(n - *s);
    return reversed;
}

Track reverse(const Track& track)
{
    if (track.size() < 2)
        return track;
    Track result(track.rbegin(), track.rend());
    // Mirrored between the first and the last times, so that a track timed
    // only in places still runs forward in time (its times left in reverse
    // order would give no duration); an untimed point stays untimed.
    const auto firstTimed = std::find_if(track.begin(), track.end(), [](const TrackPoint& p) { return p.timestamp.has_value(); });
    if (firstTimed == track.end())
        return result;
    const auto lastTimed = std::find_if(track.rbegin(), track.rend(), [](const TrackPoint& p) { return p.timestamp.has_value(); });
    const Date first = *firstTimed->timestamp;
    const Date last = *lastTimed->timestamp;
    for (auto& p : result)
        if (p.timestamp)
            p.timestamp = mirroredTime(*p.timestamp, first, last);
    return result;
}

std::vector<std::size_t> cleanRemovedIndices(const Track& track, double maxSpeed,
                                             std::span<const std::size_t> partStarts)
{
    std::vector<std::size_t> removed;
    if (track.size() < 2)
        return removed;
    // The last point kept, not merely the previous one: a run of stray points is measured from the
    // same place, so a stray never vouches for the next.
    std::size_t reference = 0;
    auto part = partStarts.begin();
    for (std::size_t i = 1; i < track.size(); ++i) {
        while (part != partStarts.end() && *part < i)
            ++part;
        // A part opens where the recorder resumed: no jump from the part before.
        const bool opensPart = part != partStarts.end() && *part == i;
        const TrackPoint& p = track[i];
        const TrackPoint& ref = track[reference];
        if (!opensPart && p.timestamp && ref.timestamp) {
            const double d = GeoMath::haversineDistance(ref, p);
            const double dt = secondsBetween(*ref.timestamp, *p.timestamp);
            // A jump of more than 500 m in under 2 s also catches equal and backward times.
            if ((dt > 0 && d / dt > maxSpeed) || (d > 500 && dt < 2)) {
                removed.push_back(i);
                continue;
            }
        }
        reference = i;
    }
    return removed;
}

CleanResult clean(const Track& track, double maxSpeed, std::span<const std::size_t> partStarts)
{
    if (track.size() < 2)
        return {track, {}, std::vector<std::size_t>(partStarts.begin(), partStarts.end())};
    CleanResult result;
    result.removedIndices = cleanRemovedIndices(track, maxSpeed, partStarts);
    result.cleaned.reserve(track.size() - result.removedIndices.size());
    auto next = result.removedIndices.begin();
    auto part = partStarts.begin();
    for (std::size_t i = 0; i < track.size(); ++i) {
        if (next != result.removedIndices.end() && *next == i) {
            ++next;
            continue;
        }
        while (part != partStarts.end() && *part < i)
            ++part;
        // The size before the push is the new index of this point. No start is lost to the
        // removal, as a point that opens a part is never listed.
        if (i > 0 && part != partStarts.end() && *part == i)
            result.partStarts.push_back(result.cleaned.size());
        result.cleaned.push_back(track[i]);
    }
    return result;
}

Track sortByTime(const Track& points)
{
    Track timed;
    for (const auto& p : points)
        if (p.timestamp)
            timed.push_back(p);
    // A time that is not a number would break the ordering the sort relies on:
    // such points go after every other, in their own order.
    std::stable_sort(timed.begin(), timed.end(), [](const TrackPoint& a, const TrackPoint& b) {
        const double ta = secondsSince1970(*a.timestamp);
        const double tb = secondsSince1970(*b.timestamp);
        if (std::isnan(ta))
            return false;
        return std::isnan(tb) || ta < tb;
    });
    return timed;
}

Track merge(const std::vector<Track>& tracks)
{
    Track all;
    for (const auto& t : tracks)
        all.insert(all.end(), t.begin(), t.end());

    Track result;
    result.reserve(all.size());
    // The sort is stable, so of points with equal times the one from the earliest track in the
    // list stays, even where their positions differ.
    for (auto& p : sortByTime(all))
        if (result.empty() || *p.timestamp != *result.back().timestamp)
            result.push_back(std::move(p));
    // Points without a time cannot be placed among the others, so they follow at the end in input
    // order, duplicates included.
    for (const auto& p : all)
        if (!p.timestamp)
            result.push_back(p);
    return result;
}

} // namespace corvel::TrackOperations
