#pragma once
// The Strava activity identifier carried by the name of a file from a Strava
// bulk export ("123.gpx", "123.fit.gz" → "123"), so that an exported activity
// and one fetched from the web API are recognised as the same.

#include <filesystem>
#include <optional>
#include <string>

namespace corvel {

/// The leading run of numeric characters (any Unicode numeric type) of the
/// file name without its last extension, as text; nothing when there is none.
/// Reads nothing from disk.
std::optional<std::string> stravaActivityId(const std::filesystem::path& file);

} // namespace corvel
