#pragma once
// Proposes an activity type from the activity-type word a track file carries
// (a GPX type element, a FIT sport name, a TCX sport). Only a suggestion: the
// user can change it at import.

#include <optional>
#include <string_view>

#include "CorvelCore/Track/ActivitySource.h"
#include "CorvelCore/Track/ActivityType.h"

namespace corvel::ActivityTypeDetector {

/// Lower-cases the word, turns blanks and hyphens into "_" and looks it up
/// exactly in the table of the format; nothing for an empty or unknown word.
std::optional<ActivityType> detect(std::optional<std::string_view> text, SourceFileFormat format);

/// `climbing` for Redpoint, `motorcycle` for Scenic, nothing otherwise.
std::optional<ActivityType> typeForSource(const ActivitySource& source) noexcept;

} // namespace corvel::ActivityTypeDetector
