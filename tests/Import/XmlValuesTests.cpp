#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CorvelCore/Import/XmlValues.h"
#include "CorvelCore/Platform/UtcCalendar.h"

using namespace corvel;

TEST(XmlValues, TimesAreRfc3339WithAZone)
{
    const Date base = UtcCalendar::date(2024, 5, 1, 8, 0, 0);
    struct Case {
        const char* text;
        std::optional<double> secondsAfterBase;
    };
    const std::vector<Case> cases = {
        {"2024-05-01T08:00:00Z", 0},
        {"2024-05-01T08:00:00.5Z", 0.5},
        {"2024-05-01T08:00:00.123456789Z", 0.123456789},
        {"2024-05-01T10:00:00+02:00", 0},
        {"2024-05-01T03:30:00-04:30", 0},
        {"2024-05-01T10:00:00+0200", 0},
        {"2024-05-01T08:00:00", std::nullopt},
        {"2024-05-01T08:00:00.Z", std::nullopt},
        {"2024-05-01 08:00:00Z", std::nullopt},
        {"2024-02-30T08:00:00Z", std::nullopt},
        {"2024-05-01T24:00:00Z", std::nullopt},
        {"2024-05-01T08:00:00Z ", std::nullopt},
        {"2024-05-01T08:00:00+2", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto t = XmlValues::time(c.text);
        if (!c.secondsAfterBase) {
            EXPECT_FALSE(t) << c.text;
            continue;
        }
        ASSERT_TRUE(t) << c.text;
        EXPECT_NEAR(secondsBetween(base, *t), *c.secondsAfterBase, 1e-6) << c.text;
    }
}

TEST(XmlValues, NumbersUnderAFrenchLocale)
{
    EXPECT_EQ(XmlValues::number("1.5"), 1.5);
    EXPECT_EQ(XmlValues::number("-0x10"), -16);
    EXPECT_EQ(XmlValues::number("2E3"), 2000);
    EXPECT_TRUE(std::isnan(*XmlValues::number("nan")));
    EXPECT_EQ(XmlValues::number("-infinity"), -INFINITY);
    for (const char* bad : {"", "1,5", " 1", "1 ", "1.5.2", "+-1", "0x", "0xinf", "--1", "1e"})
        EXPECT_FALSE(XmlValues::number(bad)) << bad;
    EXPECT_FALSE(XmlValues::finiteNumber("inf"));
    EXPECT_EQ(XmlValues::finiteNumber("12"), 12);
}

TEST(XmlValues, TrimsUnicodeSpaceAndLineBreaks)
{
    EXPECT_EQ(XmlValues::trimmed("\r\n\t x y \xc2\xa0\xc2\x85\xe2\x80\xa8\xe3\x80\x80"), "x y");
    EXPECT_EQ(XmlValues::trimmed("\xc3\xa9t\xc3\xa9"), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(XmlValues::trimmed(" \n "), "");
    EXPECT_EQ(XmlValues::localName("a:b:c"), "b:c");
    EXPECT_EQ(XmlValues::localName("trk"), "trk");
}
