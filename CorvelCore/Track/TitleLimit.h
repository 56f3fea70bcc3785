#pragma once
// How long a title or a name may be: where a user types it and where a file
// brings it, so that every surface (list, screens, pages, PDF, films) shows it
// whole, wrapped in a few lines where it must be.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvel {

/// The most characters (code points) of a title or a name.
inline constexpr std::size_t titleMaxCharacters = 150;

/// The text whole when it is within the limit, else its first characters up
/// to the limit with "…" as the last one, cut between two code points of
/// valid UTF-8.
std::string limitedTitle(std::string_view text);

} // namespace corvel
