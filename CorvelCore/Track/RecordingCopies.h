#pragma once
// What a copy of a recording keeps of the device's own count (DeviceTotals)
// beside its points, for every edit that makes a new activity from a track:
// a copy of the unchanged recording is the same recording (its count and
// legs kept), a reversal swaps the climb and the descent and keeps the rest,
// an edit that keeps some of the points keeps what they still support (see
// `keptByEdit`), and the pieces of a split, however many cuts made them,
// joined back in order, give the recording again with its count.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/DeviceTotals.h"
#include "CorvelCore/Track/TrackPoint.h"
#include "CorvelCore/Track/TrackPointCodec.h"

namespace corvel::RecordingCopies {

/// A track with its parts and what the device counted of it.
struct Recording {
    TrackPointCodec::PartedTrack track;
    DeviceTotals totals;
};

/// The recording taken backwards (`TrackOperations::reverseParts`): ascent and
/// descent swapped, the legs mirrored, every other total kept.
Recording reversed(const Recording& recording);

/// The two halves of `TrackOperations::splitParts`: each keeps the legs of
/// its points, the device's top speed (a bound only) and, instead of the
/// whole's other totals (which no half is), where it
/// lies in the recording first cut and that one's totals, for `joined`; a
/// piece cut again refers to the same first recording, so its record never grows.
std::pair<Recording, Recording> split(const Recording& recording, std::int64_t index);

/// The totals of `edited`, made from `source` by an edit that keeps some of
/// its points in order and changes no other (simplification, cleaning): the
/// legs of the points kept and the swim, the device's top speed (a bound
/// only), and
/// - its elapsed and timer time when the edit keeps the recording's span (its
///   first and last timed points), less the time of the ends it cut off
///   otherwise: removed points cannot change the time elsewhere;
/// - its distance, ascent and descent whole when the edit keeps the ground
///   (`sameGround`: a simplification, every point removed within its
///   tolerance of the line kept), with the path of the source's points the
///   distance is held to (`DeviceTotals::path`); otherwise (a cleaning) where the removed
///   points could not have changed them: points taken out only shorten the
///   ground and the climb the points give, by what they carried (the
///   source's figure less the edited's), so the device's figure goes down
///   toward the edited points' only as far as that,
///   `clamp(edited, device - carried, device)`; removing nothing, or noise
///   the device never counted, keeps it whole.
DeviceTotals keptByEdit(const Recording& source, const TrackPointCodec::PartedTrack& edited, bool sameGround = false);

/// «Simplifier» at `tolerance` metres (`TrackOperations::simplifyParts`):
/// the points kept, with what they keep of the count, the ground kept.
Recording simplified(const Recording& source, double tolerance);
/// «Nettoyer» of the steps above `maxSpeed` m/s (`TrackOperations::clean`),
/// with what the points kept keep of the count.
Recording cleaned(const Recording& source, double maxSpeed);

/// One recording of a merge in its joining direction.
struct Piece {
    const Track* points = nullptr;
    const std::vector<std::size_t>* partStarts = nullptr;
    bool reversed = false;
    const DeviceTotals* totals = nullptr; ///< none: the device counted nothing
    ActivityType type = ActivityType::other;
};
/// The pieces joined as `TrackOperationPreview::join` and `joinedPartStarts`
/// join them, with the legs of each (a piece without legs is one of its own
/// type when another has some); the device's figures are dropped. When the
/// pieces are pieces of one recording, in order, none reversed, each
/// beginning at the point the one before ends at, they are that recording
/// again (its points once each, its parts and its totals) when they cover
/// it, else the one piece of it they make together.
Recording joined(std::span<const Piece> pieces);

} // namespace corvel::RecordingCopies
