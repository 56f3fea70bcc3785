#include <gtest/gtest.h>

#include <string>

#include "CorvelCore/Platform/Text.h"
#include "CorvelCore/Track/TitleLimit.h"

namespace corvel {
namespace {

std::string times(std::string_view piece, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += piece;
    return out;
}

const std::string flag = "\U0001F1EB\U0001F1F7";                                         // 🇫🇷, two code points
const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"; // seven, three joiners
const std::string accented = "e\u0301";                                                  // é as e and its accent
const std::string thumb = "\U0001F44D\U0001F3FD";                                        // 👍🏽, two code points
const std::string rainbow = "\U0001F3F3\uFE0F\u200D\U0001F308";                          // 🏳️‍🌈, four

struct Cut {
    const char* name;
    std::string title;
    std::string stored;
};

// Each title cut at the limit (150 code points, "…" the last) between two
// characters as a reader sees them: no half flag, no dangling joiner, no
// letter parted from its accent; a plain title keeps all the letters it had.
TEST(TitleLimit, CutsBetweenCharactersAsAReaderSeesThem)
{
    const std::string letters148 = times("a", 148);
    const Cut cuts[] = {
        {"plain letters keep the whole limit", times("a", 200), times("a", 149) + "…"},
        {"a plain title at the limit is whole", times("a", 150), times("a", 150)},
        {"a flag across the cut goes whole", letters148 + flag + "suite", letters148 + "…"},
        {"a flag that fits before the mark stays", times("a", 147) + flag + "suite", times("a", 147) + flag + "…"},
        {"a flag ending a title at the limit stays", letters148 + flag, letters148 + flag},
        {"flags only: whole flags", times(flag, 100), times(flag, 74) + "…"},
        {"joined emojis end on no joiner", times(family, 30), times(family, 21) + "…"},
        {"joined emojis after letters", times("b", 145) + family + "x", times("b", 145) + "…"},
        {"a joined flag goes whole", times("c", 147) + rainbow, times("c", 147) + "…"},
        {"a skin tone stays with its hand", times("d", 148) + thumb + "e", times("d", 148) + "…"},
        {"accents stay with their letters", times(accented, 100), times(accented, 74) + "…"},
        {"an accent across the cut takes its letter", times("f", 148) + accented + "g", times("f", 148) + "…"},
        {"a composed é is one code point", times("\u00E9", 151), times("\u00E9", 149) + "…"},
        {"a letter of endless accents is cut by code points", "a" + times("\u0301", 200),
         "a" + times("\u0301", 148) + "…"},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        const std::string stored = limitedTitle(cut.title);
        EXPECT_EQ(stored, cut.stored);
        EXPECT_LE(Text::codePointCount(stored), titleMaxCharacters);
    }
}

// A copy's mark is never cut, and the title before it is cut between characters too.
TEST(TitleLimit, ACopysMarkFollowsAWholeCharacter)
{
    const std::string mark = " (copie)"; // eight code points: the title keeps 141 and "…"
    const Cut cuts[] = {
        {"a flag across the cut", times("a", 140) + flag + "zz", times("a", 140) + "…" + mark},
        {"joined emojis", times(family, 30), times(family, 20) + "…" + mark},
        {"accents", times(accented, 100), times(accented, 70) + "…" + mark},
        {"short titles take the mark as they are", "Sortie " + flag, "Sortie " + flag + mark},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        const std::string copy = markedTitle(cut.title, mark);
        EXPECT_EQ(copy, cut.stored);
        EXPECT_LE(Text::codePointCount(copy), titleMaxCharacters);
        EXPECT_EQ(copyMarksStart(copy), copy.size() - mark.size());
    }
}

} // namespace
} // namespace corvel
