#include "CorvelCore/Track/TitleLimit.h"

namespace corvel {

namespace {

std::size_t codePoints(std::string_view text)
{
    std::size_t count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

/// `text` within `most` code points, "…" its last when it is cut.
std::string limitedTo(std::string_view text, std::size_t most)
{
    // Counting code points: every byte but a continuation byte starts one.
    std::size_t count = 0, cut = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (count + 1 == most)
            cut = i;
        if (++count > most)
            return std::string(text.substr(0, cut)) + "…";
    }
    return std::string(text);
}

} // namespace

std::string limitedTitle(std::string_view text) { return limitedTo(text, titleMaxCharacters); }

std::string markedTitle(std::string_view title, std::string_view mark)
{
    const std::size_t markLength = codePoints(mark);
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
