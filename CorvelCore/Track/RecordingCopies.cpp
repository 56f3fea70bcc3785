#include "CorvelCore/Track/RecordingCopies.h"

#include <algorithm>
#include <optional>

#include "CorvelCore/Track/TrackOperationPreview.h"
#include "CorvelCore/Track/TrackOperations.h"

namespace corvel::RecordingCopies {

namespace {

using Leg = DeviceTotals::Leg;

/// The legs in order of their first points, each within the track.
std::vector<Leg> orderedLegs(const std::vector<Leg>& legs, std::size_t count)
{
    std::vector<Leg> ordered;
    for (const Leg& leg : legs)
        if (leg.firstPoint < count)
            ordered.push_back(leg);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Leg& a, const Leg& b) { return a.firstPoint < b.firstPoint; });
    return ordered;
}

/// The legs of points [first, first + count), counted from `first`.
std::vector<Leg> legsWithin(const std::vector<Leg>& legs, std::size_t total, std::size_t first, std::size_t count)
{
    std::vector<Leg> within;
    const std::vector<Leg> ordered = orderedLegs(legs, total);
    for (std::size_t k = 0; k < ordered.size(); ++k) {
        const std::size_t from = ordered[k].firstPoint;
        const std::size_t to = k + 1 < ordered.size() ? ordered[k + 1].firstPoint : total;
        if (to <= first || from >= first + count || from == to)
            continue;
        within.push_back({from > first ? from - first : 0, ordered[k].type});
    }
    return within;
}

/// The legs of a track of `count` points taken backwards.
std::vector<Leg> mirroredLegs(const std::vector<Leg>& legs, std::size_t count)
{
    const std::vector<Leg> ordered = orderedLegs(legs, count);
    std::vector<Leg> mirrored;
    for (std::size_t k = ordered.size(); k-- > 0;) {
        const std::size_t to = k + 1 < ordered.size() ? ordered[k + 1].firstPoint : count;
        if (to > ordered[k].firstPoint)
            mirrored.push_back({count - to, ordered[k].type});
    }
    return mirrored;
}

/// Only what tells the points' sport apart: the legs and the swim.
DeviceTotals sportOnly(const DeviceTotals& totals, std::vector<Leg> legs)
{
    DeviceTotals kept;
    kept.swim = totals.swim;
    kept.legs = std::move(legs);
    return kept;
}

/// The whole recording the pieces were cut from, when they are all of it in order.
std::optional<Recording> wholeAgain(std::span<const Piece> pieces)
{
    if (pieces.size() < 2)
        return std::nullopt;
    const DeviceTotals* head = pieces.front().totals;
    if (head == nullptr || !head->pieceOf || head->pieceOf->first != 0)
        return std::nullopt;
    const DeviceTotals::Whole& whole = *head->pieceOf;
    std::size_t next = 0; // where the next piece must begin
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        if (p.reversed || p.points == nullptr || p.points->empty() || p.totals == nullptr || !p.totals->pieceOf)
            return std::nullopt;
        const DeviceTotals::Whole& own = *p.totals->pieceOf;
        if (own.pointCount != whole.pointCount || own.totals != whole.totals || own.first != next)
            return std::nullopt;
        // The cut point is in both halves: the same point, or not the same recording.
        if (i > 0 && !(pieces[i - 1].points->back() == p.points->front()))
            return std::nullopt;
        next = own.first + p.points->size() - 1;
    }
    if (next + 1 != whole.pointCount)
        return std::nullopt;

    Recording recording;
    recording.track.points.reserve(whole.pointCount);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        const std::size_t first = p.totals->pieceOf->first;
        recording.track.points.insert(recording.track.points.end(), p.points->begin() + (i > 0 ? 1 : 0),
                                      p.points->end());
        if (p.partStarts != nullptr)
            for (const std::size_t s : *p.partStarts)
                if (s > 0 && s < p.points->size())
                    recording.track.partStarts.push_back(first + s);
    }
    std::sort(recording.track.partStarts.begin(), recording.track.partStarts.end());
    recording.track.partStarts.erase(std::unique(recording.track.partStarts.begin(), recording.track.partStarts.end()),
                                     recording.track.partStarts.end());
    recording.totals = DeviceTotalsCodec::decode(whole.totals.empty() ? std::nullopt
                                                                      : std::optional<std::string>(whole.totals));
    return recording;
}

} // namespace

Recording reversed(const Recording& recording)
{
    Recording result{TrackOperations::reverseParts(recording.track), recording.totals};
    std::swap(result.totals.ascent, result.totals.descent);
    result.totals.legs = mirroredLegs(recording.totals.legs, recording.track.points.size());
    // A piece taken backwards no longer fits back where it was cut.
    result.totals.pieceOf.reset();
    return result;
}

std::pair<Recording, Recording> split(const Recording& recording, std::int64_t index)
{
    auto [first, second] = TrackOperations::splitParts(recording.track, index);
    const std::size_t total = recording.track.points.size();
    const std::optional<std::string> whole = DeviceTotalsCodec::encode(recording.totals);
    auto half = [&](TrackPointCodec::PartedTrack&& track, std::size_t from) {
        Recording piece{std::move(track), {}};
        piece.totals = sportOnly(recording.totals, legsWithin(recording.totals.legs, total, from, piece.track.points.size()));
        piece.totals.pieceOf = DeviceTotals::Whole{from, total, whole.value_or(std::string())};
        return piece;
    };
    const std::size_t cut = first.points.empty() ? 0 : first.points.size() - 1;
    Recording one = half(std::move(first), 0);
    Recording two = half(std::move(second), cut);
    return {std::move(one), std::move(two)};
}

DeviceTotals keptLegs(const Recording& source, const Track& edited)
{
    const Track& points = source.track.points;
    const std::vector<Leg> ordered = orderedLegs(source.totals.legs, points.size());
    std::vector<Leg> legs;
    // The points kept are the source's in order: walk both, each edited point
    // the next source point equal to it.
    std::size_t s = 0;
    std::size_t k = 0;
    std::optional<std::size_t> lastLeg;
    for (std::size_t e = 0; e < edited.size() && !ordered.empty(); ++e) {
        while (s < points.size() && !(points[s] == edited[e]))
            ++s;
        if (s == points.size())
            break;
        // The leg of source point s: the last one opening at or before it.
        while (k + 1 < ordered.size() && ordered[k + 1].firstPoint <= s)
            ++k;
        if (ordered[k].firstPoint <= s && lastLeg != k) {
            legs.push_back({e, ordered[k].type});
            lastLeg = k;
        }
        ++s;
    }
    return sportOnly(source.totals, std::move(legs));
}

Recording joined(std::span<const Piece> pieces)
{
    if (std::optional<Recording> whole = wholeAgain(pieces))
        return std::move(*whole);
    std::vector<TrackOperationPreview::JoinPart> parts;
    parts.reserve(pieces.size());
    for (const Piece& p : pieces)
        parts.push_back({p.points, p.reversed, p.partStarts});
    Recording recording;
    recording.track.points = TrackOperationPreview::join(parts);
    recording.track.partStarts = TrackOperationPreview::joinedPartStarts(parts);

    const bool anyLegs = std::any_of(pieces.begin(), pieces.end(),
                                     [](const Piece& p) { return p.totals != nullptr && !p.totals->legs.empty(); });
    std::size_t offset = 0;
    for (const Piece& p : pieces) {
        if (p.points == nullptr || p.points->empty())
            continue;
        const std::size_t count = p.points->size();
        std::vector<Leg> own = p.totals != nullptr ? orderedLegs(p.totals->legs, count) : std::vector<Leg>{};
        if (p.reversed)
            own = mirroredLegs(own, count);
        if (anyLegs && (own.empty() || own.front().firstPoint > 0))
            own.insert(own.begin(), Leg{0, p.type});
        for (const Leg& leg : own)
            recording.totals.legs.push_back({offset + leg.firstPoint, leg.type});
        offset += count;
    }
    recording.totals.swim = !pieces.empty() && std::all_of(pieces.begin(), pieces.end(), [](const Piece& p) {
        return p.totals != nullptr && p.totals->swim;
    });
    return recording;
}

} // namespace corvel::RecordingCopies
