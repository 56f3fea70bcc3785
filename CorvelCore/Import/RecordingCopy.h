#pragma once
// The one road of every edit that makes a new activity from a track
// (duplicate, reverse, split, merge, simplify, clean, a raid's or a route's
// copy): its points as a GPX document, a segment per part, imported as a
// confirmed file with what the device counted of them given to the store
// directly (the file carries no count: no file says what its points cannot).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvelCore/Import/ImportService.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/RecordingCopies.h"

namespace corvel {

/// The copy's document: the points, a segment per part, and in the
/// metadata's extensions the copy's `identifier` (so that no two copies are
/// one file by their bytes).
std::vector<std::uint8_t> copyDocument(std::string_view title, ActivityType type,
                                       const RecordingCopies::Recording& recording,
                                       std::optional<std::string> identifier = std::nullopt);

/// The stored figures of a recording without positions, as its copy is given
/// them; nothing for an activity with neither duration nor distance.
std::optional<ParsedTrack::Summary> storedFigures(const ActivitySummary& stored);

/// `copyDocument` in a file of `folder`, imported as a confirmed file import
/// (so the copy gets its own stored file, statistics and identifier, and
/// reads back with the same parts) with `recording.totals` as its count
/// (`ImportService::proposeCopy`): the store keeps it, and re-reading the
/// copy's file keeps it. A recording without positions (a treadmill run, a
/// pool swim) is copied as `summary`, its stored figures, without a file (no
/// track file holds no point; nothing is there to read again). The temporary
/// file is removed on every way out. Never refused as a duplicate: the copy
/// is wanted. Blocking; throws what the writer, the file or the import
/// service throws.
Uuid importAsCopy(ImportService& importer, const std::string& title, ActivityType type,
                  const RecordingCopies::Recording& recording, bool isCourse,
                  const std::filesystem::path& folder = std::filesystem::temp_directory_path(),
                  const std::optional<ParsedTrack::Summary>& summary = std::nullopt);

} // namespace corvel
