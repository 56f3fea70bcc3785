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
/// to the limit with "…" as the last one, cut between two characters as a
/// reader sees them (extended grapheme clusters: never inside a flag, an emoji
/// of joined emojis or a letter and its accents).
std::string limitedTitle(std::string_view text);

/// The marks this program puts after a copy's title, each with its space.
inline constexpr std::string_view copyMarks[] = {" (sens inversé)", " (copie)", " (1/2)", " (2/2)",
                                                 " (fusion)", " (simplifié)", " (nettoyé)"};

/// `title` and `mark` (one of copyMarks) within the limit: the title is cut,
/// never the mark, so that a copy of a title at the limit still tells itself
/// from its source.
std::string markedTitle(std::string_view title, std::string_view mark);

/// Where the copy marks that end `title` begin (its size when none does).
std::size_t copyMarksStart(std::string_view title);

/// The merge of `title`'s copies: a split's half mark ends no merge's title.
std::string mergedTitle(std::string_view title);

} // namespace corvel
