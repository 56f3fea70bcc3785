#include <gtest/gtest.h>

#include <limits>

#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelCore/Platform/ZonedCalendar.h"
#include "tests/support/TimeZoneScope.h"

using namespace corvel;

namespace {

Date utc(const char* rfc3339) { return *UtcCalendar::parseRfc3339(rfc3339); }

} // namespace

// Expected instants are written out in UTC, read off the zones' published rules.
TEST(ZonedCalendar, StartOfDayInAFixedZoneAndInTheUsersZone)
{
    const ZonedCalendar plusTwo = ZonedCalendar::fixedOffset(2 * 3600);
    EXPECT_EQ(plusTwo.startOfDay(2024, 6, 12), utc("2024-06-11T22:00:00Z"));
    // Days and months past their end roll over.
    EXPECT_EQ(plusTwo.startOfDay(2024, 2, 30), utc("2024-02-29T22:00:00Z")); // the 1st of March
    EXPECT_EQ(ZonedCalendar::utc().startOfDay(2024, 13, 1), utc("2025-01-01T00:00:00Z"));

    test::TimeZoneScope paris("Europe/Paris");
    const ZonedCalendar local = ZonedCalendar::current();
    const struct {
        int year, month, day;
        const char* midnight;
    } cases[] = {
        {2024, 1, 15, "2024-01-14T23:00:00Z"},  // CET
        {2024, 3, 31, "2024-03-30T23:00:00Z"},  // the day of the spring change starts in CET
        {2024, 4, 1, "2024-03-31T22:00:00Z"},   // CEST
        {2024, 10, 27, "2024-10-26T22:00:00Z"}, // the day of the autumn change starts in CEST
        {2024, 10, 28, "2024-10-27T23:00:00Z"},
        {2024, 5, 32, "2024-05-31T22:00:00Z"},  // the 1st of June
    };
    for (const auto& c : cases)
        EXPECT_EQ(local.startOfDay(c.year, c.month, c.day), utc(c.midnight)) << c.midnight;
}

TEST(ZonedCalendar, StartOfNextDayFollowsTheZonesDay)
{
    test::TimeZoneScope paris("Europe/Paris");
    const struct {
        ZonedCalendar calendar;
        const char* date;
        const char* next;
    } cases[] = {
        // 22:30 UTC on the 31st of May is already the 1st of June in Paris.
        {ZonedCalendar::current(), "2024-05-31T22:30:00Z", "2024-06-01T22:00:00Z"},
        {ZonedCalendar::current(), "2024-03-31T12:00:00Z", "2024-03-31T22:00:00Z"}, // a day of 23 hours
        {ZonedCalendar::current(), "2024-10-27T12:00:00Z", "2024-10-27T23:00:00Z"}, // a day of 25 hours
        {ZonedCalendar::utc(), "2024-05-31T22:30:00Z", "2024-06-01T00:00:00Z"},
        {ZonedCalendar::fixedOffset(-5 * 3600), "2024-12-31T23:00:00Z", "2025-01-01T05:00:00Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.calendar.startOfNextDay(utc(c.date)), utc(c.next)) << c.date;
    EXPECT_FALSE(ZonedCalendar::current().startOfNextDay(dateFromSeconds(std::numeric_limits<double>::quiet_NaN())));
}
