#include "CorvelCore/Track/TitleLimit.h"

#include "CorvelCore/Platform/Text.h"

namespace corvel {

namespace {

/// `text` within `most` code points, "…" its last when it is cut: cut
/// between two characters as a reader sees them, never inside a flag, an
/// emoji of joined emojis or a letter's accents.
std::string limitedTo(std::string_view text, std::size_t most)
{
    if (Text::codePointCount(text) <= most)
        return std::string(text);
    return std::string(Text::graphemePrefix(text, most > 0 ? most - 1 : 0)) + "…";
}

} // namespace

std::string limitedTitle(std::string_view text) { return limitedTo(text, titleMaxCharacters); }

std::string markedTitle(std::string_view title, std::string_view mark)
{
    const std::size_t markLength = Text::codePointCount(mark);
    if (markLength >= titleMaxCharacters)
        return limitedTitle(std::string(title) + std::string(mark));
    return limitedTo(title, titleMaxCharacters - markLength) + std::string(mark);
}

std::size_t copyMarksStart(std::string_view title)
{
    std::size_t start = title.size();
    for (bool found = true; found;) {
        found = false;
        for (const std::string_view mark : copyMarks)
            if (title.substr(0, start).ends_with(mark) && start > mark.size()) {
                start -= mark.size();
                found = true;
            }
    }
    return start;
}

std::string mergedTitle(std::string_view title)
{
    for (const std::string_view half : {std::string_view(" (1/2)"), std::string_view(" (2/2)")})
        if (title.ends_with(half) && title.size() > half.size())
            return markedTitle(title.substr(0, title.size() - half.size()), " (fusion)");
    return markedTitle(title, " (fusion)");
}

} // namespace corvel
