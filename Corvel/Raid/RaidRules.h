#pragma once
// The raid screen's rules that need no widget and no store: which library
// entries are the raid's members, when the working copy differs from the
// stored raid, the participant edits, the raid's map layer, and the names of
// the files and folders an export makes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/Raid.h"
#include "CorvelMapKit/MapLayer.h"

namespace corvel {

/// The entries whose raid is `raidId`, routes included, by ascending start;
/// equal starts keep the list's order.
std::vector<ActivitySummary> raidMembers(const std::vector<ActivitySummary>& all, const Uuid& raidId);

/// The draft differs from the stored raid in name, place or notes (a missing
/// text counts as empty), participants (position by position) or cover bytes.
/// Subtitle and dates are not compared.
bool raidHasChanges(const Raid& draft, const Raid& stored);

/// Participant edits of the working copy; each says whether it changed anything.
void appendParticipant(Raid& draft, RaidParticipant participant);
/// Puts `participant` in place of the first one with its identifier; false
/// (nothing changes) when there is none.
bool replaceParticipant(Raid& draft, const RaidParticipant& participant);
/// Removes every participant with that identifier, keeping the others' order.
void removeParticipant(Raid& draft, const Uuid& id);

/// The raid's layer: its own key, else the last chosen one; a text naming no
/// layer, or the slope overlay (never a base layer), gives IGN SCAN 25.
MapLayer restoredRaidLayer(const Settings& defaults, const Uuid& raidId);
/// Writes the layer under the raid's key and as the last chosen one.
void storeRaidLayer(Settings& defaults, const Uuid& raidId, MapLayer layer);

/// A name usable as one file or folder name: every "/" replaced by "-", NUL
/// and other control characters removed, surrounding spaces trimmed, "", "." and ".." replaced
/// by `fallback`, cut at a character boundary to at most `maxBytes` bytes.
std::string safeFileName(std::string_view name, std::string_view fallback, std::size_t maxBytes = 255);

} // namespace corvel
