#pragma once
// The one writer of GPX documents: GPX 1.1, one track of a segment per part, optional
// waypoints, Garmin's TrackPointExtension for heart rate, cadence and power.
// Everything it writes, the GPX reader reads back.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CorvelCore/Import/CopySource.h"
#include "CorvelCore/Import/ParsedTrack.h"
#include "CorvelCore/Platform/ComponentError.h"
#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/RouteWaypoint.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

enum class GPXWriteErrorKind {
    encodingFailed, ///< a text to write is not valid UTF-8
};

std::string_view errorKindName(GPXWriteErrorKind kind) noexcept;

using GPXWriteError = ComponentError<GPXWriteErrorKind>;

namespace GPXWriter {

/// The document as UTF-8 bytes without a byte-order mark, each line ended by a
/// line feed. Shaping waypoints are not written, nor points and waypoints whose
/// position is not finite or off the globe (latitude beyond ±90, longitude
/// beyond ±180). An altitude that is not finite, and a heart rate, cadence or
/// power with no integer form (not finite, beyond 64 bits) are left out.
std::vector<std::uint8_t> write(std::string_view name, std::optional<ActivityType> activityType,
                                std::span<const TrackPoint> points, std::span<const RouteWaypoint> waypoints = {});

/// What a document written in place of an existing file keeps of that file,
/// so that reading it again gives the same recording application and the
/// user's own waypoints.
struct KeptContent {
    /// The `creator` attribute; none (or a blank text) writes "Corvel".
    std::optional<std::string> creator;
    /// Written as read (name, type, symbol), before the route's waypoints;
    /// the name then also goes into the metadata, so that the document's
    /// first name element stays its name.
    std::vector<ParsedWaypoint> waypoints;
    /// A copy of a recording: positions in their shortest exact form,
    /// altitudes to the millimetre (as the store keeps them) and times to the
    /// millisecond, so that the copy reads back as the same points.
    bool exact = false;
    /// A copy's own identifier, in the metadata's extensions: two copies of
    /// one recording are two files, never one file by their bytes.
    std::optional<std::string> copyIdentifier;
    /// A copy's word on its source (the source file's digest and the edit),
    /// in the metadata's extensions beside its identifier; no figure.
    std::vector<CopySource> madeFrom;
};

/// `write`, with the creator and the file waypoints of `kept`.
std::vector<std::uint8_t> write(std::string_view name, std::optional<ActivityType> activityType,
                                std::span<const TrackPoint> points, std::span<const RouteWaypoint> waypoints,
                                const KeptContent& kept);
/// The same, each part of the recording (`partStarts`: the points that open
/// one, ascending) in its own segment, which the reader reads back as a part.
std::vector<std::uint8_t> write(std::string_view name, std::optional<ActivityType> activityType,
                                std::span<const TrackPoint> points, std::span<const RouteWaypoint> waypoints,
                                const KeptContent& kept, std::span<const std::size_t> partStarts);

/// Whether `head`, a document's first bytes (512 are enough), is how this
/// writer begins every document: a file this program wrote.
bool beginsAsWrittenHere(std::string_view head) noexcept;

/// The escaping of names and types: & < > " ' become entity references, and
/// the characters XML 1.0 cannot hold (controls other than tab, line feed and
/// carriage return; U+FFFE, U+FFFF) are dropped.
std::string escaped(std::string_view text);

} // namespace GPXWriter

} // namespace corvel
