#pragma once
// The one road of every edit that makes a new activity from a track
// (duplicate, reverse, split, merge, simplify, clean, a raid's or a route's
// copy): its points as a GPX document, a segment per part, with what the
// device counted of them in its metadata, imported as a confirmed file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvelCore/Import/ImportService.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/RecordingCopies.h"

namespace corvel {

/// The copy's document: the points, a segment per part, and in the
/// metadata's extensions the copy's `identifier` (so that no two copies are
/// one file by their bytes) and the device's count (`recording.totals`, when
/// there is any), which the GPX reader gives back as
/// `ParsedTrack::copiedDeviceTotals`.
std::vector<std::uint8_t> copyDocument(std::string_view title, ActivityType type,
                                       const RecordingCopies::Recording& recording,
                                       std::optional<std::string> identifier = std::nullopt);

/// `copyDocument` in a file of `folder`, imported as a confirmed file import
/// (so the copy gets its own stored file, statistics and identifier, reads
/// back with the same parts, and its figures, an import's, take the device's
/// count again whenever its file is read again); the temporary file is
/// removed on every way out. Never refused as a duplicate: the copy is
/// wanted. Blocking; throws what the writer, the file or the import service
/// throws.
Uuid importAsCopy(ImportService& importer, const std::string& title, ActivityType type,
                  const RecordingCopies::Recording& recording, bool isCourse,
                  const std::filesystem::path& folder = std::filesystem::temp_directory_path());

} // namespace corvel
