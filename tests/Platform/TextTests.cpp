/*
 * Checks the UTF-8 text helpers on French samples with literal expected results, so a change in
 * folding, ordering or byte handling shows up as a failed comparison. Several inputs spell bytes
 * out in hex to fix whether an accent is composed or decomposed, or to build invalid sequences.
 */
#include <gtest/gtest.h>

#include "CorvelCore/Platform/Text.h"

using namespace corvel;

TEST(Text, FoldsDiacriticsButKeepsLigatures)
{
    EXPECT_EQ(Text::foldDiacritics("Électrique à Noël, ça"), "Electrique a Noel, ca");
    EXPECT_EQ(Text::foldDiacritics("cœur"), "cœur");
    // Already decomposed input folds the same way.
    EXPECT_EQ(Text::foldDiacritics("e\xCC\x81t\xC3\xA9"), "ete");
}

TEST(Text, CaseAndNormalisation)
{
    EXPECT_EQ(Text::lowercased("ÉTÉ Été"), "été été");
    EXPECT_EQ(Text::uppercased("œuf"), "ŒUF");
    EXPECT_EQ(Text::nfc("e\xCC\x81"), "\xC3\xA9");
    // C2 A0 is the no-break space, so trimming must go beyond ASCII blanks; the space between the
    // two words stays.
    EXPECT_EQ(Text::trimmed(" \t\n\xC2\xA0lac blanc \r\n"), "lac blanc");
    EXPECT_EQ(Text::trimmed("   "), "");
}

TEST(Text, LocalisedComparisonPutsVeloBeforeVtt)
{
    // A byte order would put "VTT" first: 'T' (0x54) < 'é' (0xC3).
    EXPECT_LT(Text::localizedCaseInsensitiveCompare("Vélo route", "VTT"), 0);
    EXPECT_EQ(Text::localizedCaseInsensitiveCompare("kayak", "KAYAK"), 0);
    // Accents still break a tie: equal letters put the plain form first.
    EXPECT_LT(Text::localizedCaseInsensitiveCompare("Canoe", "Canoë"), 0);
    EXPECT_LT(Text::localizedCaseInsensitiveCompare("aviron", "Aviron virtuel"), 0);
}

TEST(Text, Utf8Helpers)
{
    EXPECT_TRUE(Text::isValidUtf8("déjà"));
    EXPECT_FALSE(Text::isValidUtf8("d\xC3"));
    // The literals are split because "b" is a hex digit and would otherwise be read as part of the
    // escape.
    EXPECT_EQ(Text::sanitizedUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(Text::truncateUtf8("aé", 2), "a"); // never cuts inside "é"
    EXPECT_EQ(Text::truncateUtf8("aé", 3), "aé");
    EXPECT_EQ(Text::codePointCount("aéœ"), 3u);
    EXPECT_TRUE(Text::localizedStandardContains("Randonnée au Lac Blanc", "lac BLANC"));
    EXPECT_TRUE(Text::localizedStandardContains("Randonnée", "randonnee"));
    EXPECT_FALSE(Text::localizedStandardContains("Randonnée", "vélo"));
}
