#pragma once
// The one road of every edit that makes a new activity from a track
// (duplicate, reverse, split, merge, simplify, clean, a raid's or a route's
// copy): its points as a GPX document, a segment per part, imported as a
// confirmed file with what the device counted of them given to the store
// directly (the file carries no count: no file says what its points cannot),
// and its word on where it came from (`CopySource`): the rebuild checks it
// against the source's own points (`checkedCount`) before it takes a count.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CorvelCore/Import/CopySource.h"
#include "CorvelCore/Import/ImportService.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/RecordingCopies.h"

namespace corvel {

/// The copy's document: the points, a segment per part, and in the
/// metadata's extensions the copy's `identifier` (so that no two copies are
/// one file by their bytes) and where it came from.
std::vector<std::uint8_t> copyDocument(std::string_view title, ActivityType type,
                                       const RecordingCopies::Recording& recording,
                                       std::optional<std::string> identifier = std::nullopt,
                                       std::vector<CopySource> madeFrom = {});

/// The stored figures of a recording without positions, as its copy is given
/// them; nothing for an activity with neither duration nor distance.
std::optional<ParsedTrack::Summary> storedFigures(const ActivitySummary& stored);

/// `copyDocument` in a file of `folder`, imported as a confirmed file import
/// (so the copy gets its own stored file, statistics and identifier, and
/// reads back with the same parts) with `recording.totals` as its count
/// (`ImportService::proposeCopy`): the store keeps it, and re-reading the
/// copy's file keeps it. A recording without positions (a treadmill run, a
/// pool swim) is copied as `summary`, its stored figures; its file, when the
/// copy names its source (`madeFrom`), holds no point, only that word, by
/// which the rebuild finds the figures again in the source's own file (the
/// re-reading jobs keep the stored ones); without a source named, it has no
/// file. The temporary file is removed on every way out. Never refused as a
/// duplicate: the copy is wanted. Blocking; throws what the writer, the file
/// or the import service throws.
Uuid importAsCopy(ImportService& importer, const std::string& title, ActivityType type,
                  const RecordingCopies::Recording& recording, bool isCourse,
                  const std::filesystem::path& folder = std::filesystem::temp_directory_path(),
                  const std::optional<ParsedTrack::Summary>& summary = std::nullopt,
                  std::vector<CopySource> madeFrom = {});

/// A source of a copy as the rebuild read it from its own file: its points
/// and parts as the store keeps them, the count the rebuild gave it, its type.
struct ReadSource {
    RecordingCopies::Recording recording;
    ActivityType type = ActivityType::other;
};

/// The device's count of `copy` when its word holds: the edit it names,
/// made again on its sources' own points (`sources[i]` the one `claims[i]`
/// names), gives the copy's points and parts as its file holds them; then
/// what that edit keeps of the sources' counts. Nothing otherwise (a claim
/// that another file's points do not bear out gives the copy's own figures).
std::optional<DeviceTotals> checkedCount(std::span<const CopySource> claims, std::span<const ReadSource> sources,
                                         const TrackPointCodec::PartedTrack& copy);

/// The digest a copy names its source by: SHA-256 of the content of the
/// source's stored file (decompressed); nothing when it does not read.
std::optional<std::string> sourceDigest(const std::filesystem::path& storedFile);

} // namespace corvel
