#pragma once
// The two texts of a failure that the hub publishes: the French description
// shown to the user, and the full textual representation for the console.

#include <exception>
#include <string>

namespace corvel {

struct FailureText {
    std::string description;    ///< French, for `importError`
    std::string representation; ///< the error's kind and detail, for console lines
};

FailureText describeFailure(const std::exception_ptr& error);

/// What the user reads while the synced folder (`folder`) is away.
std::string syncedFolderAwayText(const std::string& folder);
/// What the user reads while the synced folder's disk has no room left.
std::string syncedFolderFullText(const std::string& folder);

} // namespace corvel
