/*
 * Checks how text from XML files becomes times, numbers, trimmed strings and local names. Each
 * test holds a table of inputs and compares the optional result of an XmlValues function with a
 * value worked out separately, through UtcCalendar for times and std::from_chars for decimals.
 * Refused text must give an empty optional, so the tables list near misses beside good input.
 * Three tests cover times: accepted forms, reads that follow one another, and every byte value at
 * each place of the date and clock.
 */
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CorvelCore/Import/XmlValues.h"
#include "CorvelCore/Platform/UtcCalendar.h"

using namespace corvel;

TEST(XmlValues, TimesAreRfc3339AndWithoutAZoneUtc)
{
    // Every accepted row is measured from this one instant. For example 10:00 at +02:00 and 03:30
    // at -04:30 are both 08:00 UTC, hence 0 seconds after it.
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
        {"2024-05-01T08:00:00", 0},
        {"2024-05-01T08:00:00.25", 0.25},
        {"2024-05-01T08:00:00.", std::nullopt},
        {"2024-05-01T08:00:0", std::nullopt},
        {"2024-05-01T08:00:00.Z", std::nullopt},
        {"2024-05-01 08:00:00Z", std::nullopt},
        {"2024-02-30T08:00:00Z", std::nullopt},
        {"2024-05-01T24:00:00Z", std::nullopt},
        {"2024-05-01T08:00:00Z ", std::nullopt},
        {"2024-05-01T08:00:00+2", std::nullopt},
        {"", std::nullopt},
        // The least 32-bit second since 1970: a device's "no time", in any zone or fraction.
        {"1901-12-13T20:45:52Z", std::nullopt},
        {"1901-12-13T20:45:52.2073437Z", std::nullopt},
        {"1901-12-13T21:45:52.5+01:00", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto t = XmlValues::time(c.text);
        // An empty optional means the text must be refused, while 0 means it is read as the base
        // instant itself, so the two must not be merged.
        if (!c.secondsAfterBase) {
            EXPECT_FALSE(t) << c.text;
            continue;
        }
        ASSERT_TRUE(t) << c.text;
        // The tolerance is a microsecond because fractions such as 0.123456789 have no exact
        // binary form; the last digits of that row are therefore not verified.
        EXPECT_NEAR(secondsBetween(base, *t), *c.secondsAfterBase, 1e-6) << c.text;
    }
    // The seconds around it are times.
    for (const char* text : {"1901-12-13T20:45:51.9Z", "1901-12-13T20:45:53Z"}) {
        // One second is refused as a whole, from 20:45:52 up to but not including 20:45:53. These
        // two texts lie just outside either end.
        EXPECT_TRUE(XmlValues::time(text)) << text;
    }
}

TEST(XmlValues, TimesReadInTurnOnOtherDays)
{
    // Each read after one on another day, month or year only, and back:
    // nothing of the day before may stay behind.
    struct Case {
        const char* text;
        int year, month, day, hour;
    };
    // Order matters here, since each row is read straight after the one above it. The +02:00 row
    // must land on the previous day and month, 23:00 on 30 April, and the refused 30 February sits
    // between two valid days so that a failed read cannot disturb the next one.
    const std::vector<Case> cases = {
        {"2024-05-01T08:00:00Z", 2024, 5, 1, 8},  {"2024-05-02T08:00:00Z", 2024, 5, 2, 8},
        {"2024-06-02T08:00:00Z", 2024, 6, 2, 8},  {"2025-06-02T08:00:00Z", 2025, 6, 2, 8},
        {"2025-06-02T09:00:00Z", 2025, 6, 2, 9},  {"2024-05-01T08:00:00Z", 2024, 5, 1, 8},
        {"2024-05-01T01:00:00+02:00", 2024, 4, 30, 23}, {"2024-02-29T12:00:00Z", 2024, 2, 29, 12},
        {"2024-02-30T12:00:00Z", 0, 0, 0, 0},     {"2024-03-01T12:00:00Z", 2024, 3, 1, 12},
    };
    for (const Case& c : cases) {
        const auto t = XmlValues::time(c.text);
        // Year 0 marks a row whose text must be refused; its other fields are not looked at.
        if (c.year == 0) {
            EXPECT_FALSE(t) << c.text;
            continue;
        }
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(secondsSince1970(*t), secondsSince1970(UtcCalendar::date(c.year, c.month, c.day, c.hour))) << c.text;
    }
}

TEST(XmlValues, EveryByteOfATimesDateAndClockIsChecked)
{
    // The date and clock are read eight bytes at a time: each byte in turn is
    // given every value, and the time must be read exactly when that byte is
    // a digit where a digit stands (and the fields stay in range) or the
    // separator itself where one stands; then it is the instant of its fields.
    const std::string base = "2024-05-17T08:34:56";
    // Call this only once the changed byte is known to fit its place. std::stoi throws when there
    // is no leading digit and stops silently at a later non-digit, so it could not detect a bad
    // field itself.
    const auto field = [](const std::string& t, std::size_t at, std::size_t length) {
        return std::stoi(t.substr(at, length));
    };
    // The tails cover UTC, no zone, a fraction and an offset, because what follows the seconds
    // must not change how the 19 bytes before it are checked. That makes 4 x 19 x 256 = 19,456
    // texts.
    for (const char* tail : {"Z", "", ".25Z", "+02:00"}) {
        for (std::size_t at = 0; at < base.size(); ++at) {
            for (int byte = 0; byte < 256; ++byte) {
                std::string text = base;
                // Byte 0 is among the values; std::string keeps it as an ordinary character, so
                // the text does not get shorter.
                text[at] = static_cast<char>(byte);
                const bool digitPlace = at != 4 && at != 7 && at != 10 && at != 13 && at != 16;
                bool expected = digitPlace ? byte >= '0' && byte <= '9' : byte == base[at];
                int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
                if (expected) {
                    year = field(text, 0, 4), month = field(text, 5, 2), day = field(text, 8, 2);
                    hour = field(text, 11, 2), minute = field(text, 14, 2), second = field(text, 17, 2);
                    // A digit in a digit's place can still break a range: a 1 at index 5 makes
                    // month 15, a 3 at index 8 makes day 37, and a 2 at index 11 makes hour 28.
                    expected = month >= 1 && month <= 12 && day >= 1 && day <= UtcCalendar::daysInMonth(year, month)
                        && hour <= 23 && minute <= 59 && second <= 59;
                }
                text += tail;
                const auto t = XmlValues::time(text);
                ASSERT_EQ(t.has_value(), expected) << text;
                if (!expected)
                    continue;
                const double fraction = std::string_view(tail) == ".25Z" ? 0.25 : 0;
                // A clock at +02:00 runs ahead of UTC, so the instant is 7,200 seconds earlier
                // than its fields read as UTC.
                const double offset = std::string_view(tail) == "+02:00" ? -7200 : 0;
                // Exact equality works because 0.25 is a power of two and adds no rounding error
                // at this size.
                EXPECT_EQ(secondsSince1970(*t),
                          secondsSince1970(UtcCalendar::date(year, month, day, hour, minute, second + fraction)) + offset)
                    << text;
            }
        }
    }
}

TEST(XmlValues, NumbersUnderAFrenchLocale)
{
    EXPECT_EQ(XmlValues::number("1.5"), 1.5);
    EXPECT_EQ(XmlValues::number("-0x10"), -16);
    EXPECT_EQ(XmlValues::number("2E3"), 2000);
    EXPECT_TRUE(std::isnan(*XmlValues::number("nan")));
    EXPECT_EQ(XmlValues::number("-infinity"), -INFINITY);
    // Covers a decimal comma, outer spaces, doubled signs, and prefixes or exponents with no
    // digits after them. Number text must be consumed to its end, not just start well.
    for (const char* bad : {"", "1,5", " 1", "1 ", "1.5.2", "+-1", "0x", "0xinf", "--1", "1e"})
        EXPECT_FALSE(XmlValues::number(bad)) << bad;
    // Infinity is a value for number but not for finiteNumber.
    EXPECT_FALSE(XmlValues::finiteNumber("inf"));
    EXPECT_EQ(XmlValues::finiteNumber("12"), 12);
}

TEST(XmlValues, PlainDecimalsGiveTheCorrectlyRoundedValue)
{
    // Each must be the double nearest to the decimal, as from_chars gives it.
    for (const char* text : {"45.1234567", "-6.0000001", "0.1", "0.3", "1012.4", "-0", "7", "1.", ".5", "+2.25",
                             "999999999999999", "0.000000000000001", "123456789.012345", "45.00000010000000",
                             "8.9999999999999999", "1234567890123456", "-0.1000000000000000055511151231257827"}) {
        double expected = 0;
        std::string_view unsigned_ = text;
        // std::from_chars does not accept a leading plus, so the sign is taken off here and a
        // minus is put back afterwards. Rounding to nearest is symmetric, so negating the result
        // is exact.
        const bool negative = unsigned_.front() == '-';
        if (negative || unsigned_.front() == '+')
            unsigned_.remove_prefix(1);
        const auto [end, ec] = std::from_chars(unsigned_.data(), unsigned_.data() + unsigned_.size(), expected);
        ASSERT_EQ(ec, std::errc()) << text;
        // from_chars stops at the first character it cannot use, so reaching the end proves that
        // the expected value stands for the whole text.
        ASSERT_EQ(end, unsigned_.data() + unsigned_.size()) << text;
        if (negative)
            expected = -expected;
        const auto read = XmlValues::number(text);
        ASSERT_TRUE(read) << text;
        // Comparing bits tells -0 from 0, which == treats as equal, and allows no error in the
        // last place. For example 8.9999999999999999 must give exactly 9, the nearest double.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*read), std::bit_cast<std::uint64_t>(expected)) << text;
    }
    for (const char* bad : {".", "-", "-.", "1.2.", "1-2", "12a"})
        EXPECT_FALSE(XmlValues::number(bad)) << bad;
}

TEST(XmlValues, TrimsUnicodeSpaceAndLineBreaks)
{
    // The space between x and y stays, and the spaces at the end that take two or three bytes in
    // UTF-8 must go as whole characters.
    EXPECT_EQ(XmlValues::trimmed("\r\n\t x y \xc2\xa0\xc2\x85\xe2\x80\xa8\xe3\x80\x80"), "x y");
    // Letters of several bytes at both ends must come back with all their bytes.
    EXPECT_EQ(XmlValues::trimmed("\xc3\xa9t\xc3\xa9"), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(XmlValues::trimmed(" \n "), "");
    // Only the part up to the first colon is dropped; a name without a colon is returned as it is.
    EXPECT_EQ(XmlValues::localName("a:b:c"), "b:c");
    EXPECT_EQ(XmlValues::localName("trk"), "trk");
}
