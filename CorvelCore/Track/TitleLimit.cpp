#include "CorvelCore/Track/TitleLimit.h"

namespace corvel {

std::string limitedTitle(std::string_view text)
{
    // Counting code points: every byte but a continuation byte starts one.
    std::size_t count = 0, cut = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (count == titleMaxCharacters - 1)
            cut = i;
        if (++count > titleMaxCharacters)
            return std::string(text.substr(0, cut)) + "…";
    }
    return std::string(text);
}

} // namespace corvel
