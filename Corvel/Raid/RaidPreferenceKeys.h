#pragma once
// The raid screen's settings keys: the expanded flag of each section and the
// map layer, the last chosen one and each raid's own. Declared beside the
// catalogue's other keys, in the same namespace.

#include <string>

#include "CorvelCore/Platform/PreferenceKeys.h"

namespace corvel::PreferenceKeys {

inline constexpr PreferenceKey<bool> raidSecInfo{"raidSecInfo", true};
inline constexpr PreferenceKey<bool> raidSecParticipants{"raidSecParticipants", true};
inline constexpr PreferenceKey<bool> raidSecMap{"raidSecMap", true};
inline constexpr PreferenceKey<bool> raidSecSteps{"raidSecSteps", true};
inline constexpr PreferenceKey<bool> raidSecNotes{"raidSecNotes", true};
inline constexpr PreferenceKey<std::string> mapLayerRaid{"mapLayerRaid", "ign_scan25"};
/// The base layer chosen for one raid; none means `mapLayerRaid`.
inline OptionalPreferenceKey<std::string, std::string> mapLayerRaidOf(const Uuid& raid)
{
    return {"mapLayerRaid-" + raid.toString()};
}

} // namespace corvel::PreferenceKeys
