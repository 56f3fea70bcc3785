/*
 * Checks that number conversion ignores the process locale while the display forms use French
 * conventions. The first test proves the locale really prints a comma; without it, the dot checks
 * would pass even if the code followed the locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>

#include "CorvelCore/Platform/Numbers.h"

using namespace corvel;

TEST(Numbers, TheProcessLocaleIsFrenchInTests)
{
    // Guards the other tests: under CTest the C library prints a comma.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    EXPECT_STREQ(buf, "1,5");
}

TEST(Numbers, WritesAndReadsWithADotWhateverTheLocale)
{
    // The eighth decimal is 8, so the seventh rounds up from 7 to 8.
    EXPECT_EQ(Numbers::formatFixed(45.1234567891, 7), "45.1234568");
    EXPECT_EQ(Numbers::formatFixed(-0.5, 1), "-0.5");
    EXPECT_EQ(Numbers::format(12.5), "12.5");
    EXPECT_EQ(Numbers::format(0.1), "0.1");
    // Exact equality: the text must carry enough digits to give back the same double.
    EXPECT_EQ(*Numbers::parseDouble(Numbers::format(1.0 / 3.0)), 1.0 / 3.0);

    const struct { const char* text; std::optional<double> value; } cases[] = {
        {"12.5", 12.5}, {" -3e2 ", -300.0}, {"+7", 7.0}, {"12,5", std::nullopt}, {"", std::nullopt},
        {"abc", std::nullopt}, {"1.5x", std::nullopt}, {"1e-400", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Numbers::parseDouble(c.text), c.value) << c.text;
    // Overflow reads as infinity, whereas 1e-400 above underflows to 0; neither is refused.
    EXPECT_TRUE(std::isinf(*Numbers::parseDouble("1e400")));
    EXPECT_TRUE(std::isnan(*Numbers::parseDouble("nan")));
    EXPECT_EQ(Numbers::parseInt64("-42"), -42);
    EXPECT_FALSE(Numbers::parseInt64("4.2"));
}

TEST(Numbers, FrenchDisplayForms)
{
    EXPECT_EQ(Numbers::frenchDecimal(12.34, 1), "12,3");
    EXPECT_EQ(Numbers::frenchDecimal(12.35, 0), "12");
    // Rounds to zero, and the minus sign goes with it.
    EXPECT_EQ(Numbers::frenchDecimal(-0.04, 1), "0,0");
    EXPECT_EQ(Numbers::formatFrench(12345.678, 0, 1), "12\u202F345,7");
    EXPECT_EQ(Numbers::formatFrench(3.0, 0, 1), "3");
    EXPECT_EQ(Numbers::formatFrench(3.0, 1, 1, false), "3,0");
}
