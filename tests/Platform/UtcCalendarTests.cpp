/*
 * Checks the conversion between calendar fields and seconds since 1970 in UTC, then the parsers
 * and the formatter built around it. The two parser tests run tables where an empty optional means
 * the text must be refused, and measure accepted texts against a base instant made by the calendar
 * itself.
 */
#include <gtest/gtest.h>

#include "CorvelCore/Platform/UtcCalendar.h"

using namespace corvel;

TEST(UtcCalendar, ComponentsAcrossLeapYearsAndBefore1970)
{
    const auto c = UtcCalendar::components(UtcCalendar::date(2024, 2, 29, 23, 59, 59.25));
    EXPECT_EQ(c.year, 2024);
    EXPECT_EQ(c.month, 2);
    EXPECT_EQ(c.day, 29);
    EXPECT_EQ(c.hour, 23);
    EXPECT_EQ(c.second, 59);
    EXPECT_DOUBLE_EQ(c.fraction, 0.25);
    EXPECT_EQ(c.weekday, 4); // Thursday
    // 31 days of January plus 29 of February: the ordinal day counts from 1.
    EXPECT_EQ(c.ordinalDay, 60);

    // One second before the epoch is 23:59:59 of the previous day, so the split into days must
    // round down; truncating -1/86400 towards zero would give 1 January 1970.
    const auto before = UtcCalendar::components(dateFromSeconds(-1));
    EXPECT_EQ(before.year, 1969);
    EXPECT_EQ(before.month, 12);
    EXPECT_EQ(before.day, 31);
    EXPECT_EQ(before.hour, 23);

    EXPECT_TRUE(UtcCalendar::isLeapYear(2000));
    EXPECT_FALSE(UtcCalendar::isLeapYear(1900));
    EXPECT_EQ(UtcCalendar::daysInMonth(2023, 2), 28);
    // ISO weeks at a year boundary: 2021-01-03 belongs to week 53 of 2020.
    const auto w = UtcCalendar::components(UtcCalendar::date(2021, 1, 3));
    EXPECT_EQ(w.isoWeek, 53);
    EXPECT_EQ(w.isoWeekYear, 2020);
}

// HTTP's three date forms, all UTC; anything else is nothing.
TEST(UtcCalendar, HttpDatesInTheirThreeForms)
{
    const double base = secondsSince1970(UtcCalendar::date(1994, 11, 6, 8, 49, 37));
    // The two-digit year 94 reads as 1994, and the form without a zone pads a one-digit day with a
    // space. The row for the 16th, ten days after base, shows that both digits of the day are
    // read.
    const struct { const char* text; std::optional<double> seconds; } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", base},
        {" Sun, 06 Nov 1994 08:49:37 GMT ", base},
        {"Sunday, 06-Nov-94 08:49:37 GMT", base},
        {"Sun Nov  6 08:49:37 1994", base},
        {"Sun Nov 16 08:49:37 1994", base + 10 * 86400},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, 06 Nov 1994 08:49 GMT", std::nullopt},
        {"Sun, 31 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 25:49:37 GMT", std::nullopt},
        {"1994-11-06T08:49:37Z", std::nullopt},
        {"120", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto d = UtcCalendar::parseHttpDate(c.text);
        // Stops the test on a mismatch, so both optionals hold a value when they are dereferenced
        // below.
        ASSERT_EQ(d.has_value(), c.seconds.has_value()) << c.text;
        if (d) {
            EXPECT_EQ(secondsSince1970(*d), *c.seconds) << c.text;
        }
    }
}

TEST(UtcCalendar, Rfc3339ReadsZonesAndFractions)
{
    const double base = secondsSince1970(UtcCalendar::date(2024, 7, 5, 8, 30, 0));
    // An offset is subtracted to reach UTC: 10:30 at +02:00 is 08:30. Without a zone the time is
    // taken as UTC, while seconds are required and a decimal point needs digits after it.
    const struct { const char* text; std::optional<double> seconds; } cases[] = {
        {"2024-07-05T08:30:00Z", base},
        {"2024-07-05T08:30:00.250Z", base + 0.25},
        {"2024-07-05T10:30:00+02:00", base},
        {"2024-07-05T06:30:00-0200", base},
        {"2024-07-05T08:30:00", base},
        {"2024-07-05 08:30:00Z", base},
        {"2024-07-05T08:30Z", std::nullopt},
        {"2024-13-05T08:30:00Z", std::nullopt},
        {"2023-02-29T08:30:00Z", std::nullopt},
        {"2024-07-05T08:30:00.Z", std::nullopt},
        {"2024-07-05T08:30:00Zjunk", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto d = UtcCalendar::parseRfc3339(c.text);
        ASSERT_EQ(d.has_value(), c.seconds.has_value()) << c.text;
        if (d) {
            EXPECT_NEAR(secondsSince1970(*d), *c.seconds, 1e-6) << c.text;
        }
    }
    // Without a digit count the fraction is left out; with 3, the trailing zero is kept.
    EXPECT_EQ(UtcCalendar::formatRfc3339(dateFromSeconds(base + 0.4)), "2024-07-05T08:30:00Z");
    EXPECT_EQ(UtcCalendar::formatRfc3339(dateFromSeconds(base + 0.25), 3), "2024-07-05T08:30:00.250Z");
}
