#include "CorvelCore/Track/RecordingCopies.h"

#include <algorithm>
#include <optional>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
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

/// The recording the pieces were cut from, or the one piece of it they make,
/// when they are consecutive pieces of it in order.
std::optional<Recording> wholeAgain(std::span<const Piece> pieces)
{
    if (pieces.size() < 2)
        return std::nullopt;
    const DeviceTotals* head = pieces.front().totals;
    if (head == nullptr || !head->pieceOf)
        return std::nullopt;
    const DeviceTotals::Whole whole = *head->pieceOf;
    std::size_t next = whole.first; // where the next piece must begin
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
    if (next >= whole.pointCount)
        return std::nullopt;

    Recording recording;
    recording.track.points.reserve(next + 1 - whole.first);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        const std::size_t first = p.totals->pieceOf->first - whole.first;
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
    const DeviceTotals root = DeviceTotalsCodec::decode(whole.totals.empty() ? std::nullopt
                                                                             : std::optional<std::string>(whole.totals));
    if (whole.first == 0 && next + 1 == whole.pointCount) {
        recording.totals = root;
    } else {
        recording.totals = sportOnly(root, legsWithin(root.legs, whole.pointCount, whole.first,
                                                      recording.track.points.size()));
        recording.totals.maxSpeed = root.maxSpeed;
        recording.totals.pieceOf = whole;
    }
    return recording;
}

/// The first and last times of a track, when it has any.
std::optional<std::pair<Date, Date>> timeSpan(const Track& points)
{
    const auto timed = [](const TrackPoint& p) { return p.timestamp.has_value(); };
    const auto first = std::find_if(points.begin(), points.end(), timed);
    if (first == points.end())
        return std::nullopt;
    const auto last = std::find_if(points.rbegin(), points.rend(), timed);
    return std::pair{*first->timestamp, *last->timestamp};
}

/// The metres and the climb of a track's own points, as the figures count them.
struct Ground {
    double distance = 0;
    double ascent = 0;
    double descent = 0;
};

Ground groundOf(const TrackPointCodec::PartedTrack& track)
{
    const std::vector<std::size_t> breaks = ElevationProfileBuilder::partBreaks(track.points, track.partStarts);
    const std::vector<double> along = ElevationProfileBuilder::distancesAcross(track.points, breaks);
    const auto [gain, loss] = ActivityStatsCalculator::elevationGainLoss(track.points, track.partStarts);
    return {along.empty() ? 0.0 : along.back(), gain, loss};
}

/// The device's figure of a track whose points were taken out of it: moved
/// toward the kept points' own figure by no more than the points removed carried.
std::optional<double> keptFigure(const std::optional<double>& device, double source, double edited)
{
    if (!device)
        return std::nullopt;
    const double carried = std::max(0.0, source - edited);
    return std::clamp(edited, std::max(0.0, *device - carried), *device);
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
    const DeviceTotals totals = recording.totals.sane(total);
    // A piece cut again: its halves are pieces of the recording it was cut from.
    const DeviceTotals::Whole whole = totals.pieceOf
        ? *totals.pieceOf
        : DeviceTotals::Whole{0, total, DeviceTotalsCodec::encode(totals).value_or(std::string())};
    auto half = [&](TrackPointCodec::PartedTrack&& track, std::size_t from) {
        Recording piece{std::move(track), {}};
        piece.totals = sportOnly(totals, legsWithin(totals.legs, total, from, piece.track.points.size()));
        // The device's top speed bounds every piece of its recording.
        piece.totals.maxSpeed = totals.maxSpeed;
        piece.totals.pieceOf = DeviceTotals::Whole{whole.first + from, whole.pointCount, whole.totals};
        return piece;
    };
    const std::size_t cut = first.points.empty() ? 0 : first.points.size() - 1;
    Recording one = half(std::move(first), 0);
    Recording two = half(std::move(second), cut);
    return {std::move(one), std::move(two)};
}

DeviceTotals keptByEdit(const Recording& source, const TrackPointCodec::PartedTrack& editedTrack, bool sameGround)
{
    const Track& points = source.track.points;
    const Track& edited = editedTrack.points;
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
    DeviceTotals kept = sportOnly(source.totals, std::move(legs));

    const DeviceTotals device = source.totals.sane(points.size());
    kept.maxSpeed = device.maxSpeed;
    const auto before = timeSpan(points);
    const auto after = timeSpan(edited);
    if (before && after && (device.elapsed || device.timer)) {
        // The time of the ends cut off; none when the span is kept.
        const double headCut = secondsBetween(before->first, after->first);
        const double tailCut = secondsBetween(after->second, before->second);
        if (headCut >= 0 && tailCut >= 0) {
            const double cut = headCut + tailCut;
            if (device.elapsed) {
                kept.elapsed = std::max(0.0, *device.elapsed - cut);
                kept.clockFault = device.clockFault;
            }
            if (device.timer)
                kept.timer = cut == 0 ? *device.timer
                                      : std::min(*device.timer, kept.elapsed.value_or(std::max(0.0, *device.timer - cut)));
        }
    }
    if (sameGround) {
        kept.distance = device.distance;
        kept.ascent = device.ascent;
        kept.descent = device.descent;
        // The line kept is shorter than the ground the count was held to.
        if (device.distance)
            kept.path = std::max(groundOf(source.track).distance, device.path.value_or(0));
    } else if (device.distance || device.ascent || device.descent) {
        const Ground was = groundOf(source.track);
        const Ground is = groundOf(editedTrack);
        kept.distance = keptFigure(device.distance, was.distance, is.distance);
        kept.ascent = keptFigure(device.ascent, was.ascent, is.ascent);
        kept.descent = keptFigure(device.descent, was.descent, is.descent);
    }
    return kept;
}

Recording simplified(const Recording& source, double tolerance)
{
    Recording edited{TrackOperations::simplifyParts(source.track.points, tolerance, source.track.partStarts), {}};
    edited.totals = keptByEdit(source, edited.track, true);
    return edited;
}

Recording cleaned(const Recording& source, double maxSpeed)
{
    TrackOperations::CleanResult clean = TrackOperations::clean(source.track.points, maxSpeed, source.track.partStarts);
    Recording edited{{std::move(clean.cleaned), std::move(clean.partStarts)}, {}};
    edited.totals = keptByEdit(source, edited.track, false);
    return edited;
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
