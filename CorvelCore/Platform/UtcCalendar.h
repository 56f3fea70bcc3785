#pragma once
// The proleptic Gregorian calendar in UTC: file names, statistics and stored
// texts are dated with it, never with the process time zone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "CorvelCore/Platform/Date.h"

namespace corvel {

struct CalendarComponents {
    int year = 1970;
    int month = 1;   // 1–12
    int day = 1;     // 1–31
    int hour = 0;
    int minute = 0;
    int second = 0;
    double fraction = 0; // [0, 1) of a second
    int weekday = 4;     // ISO: 1 Monday … 7 Sunday
    int ordinalDay = 1;  // 1–366
    int isoWeek = 1;
    int isoWeekYear = 1970;

    bool operator==(const CalendarComponents&) const = default;
};

namespace UtcCalendar {

/// Days since 1970-01-01 of a civil date (any month/day, normalised arithmetically).
std::int64_t daysFromCivil(int year, int month, int day) noexcept;
/// Civil date of a day count since 1970-01-01.
void civilFromDays(std::int64_t days, int& year, int& month, int& day) noexcept;
bool isLeapYear(int year) noexcept;
int daysInMonth(int year, int month) noexcept;

/// Components of an instant in UTC (floor semantics for times before 1970).
CalendarComponents components(Date d) noexcept;
/// The instant of a civil UTC date and time.
Date date(int year, int month, int day, int hour = 0, int minute = 0, double second = 0) noexcept;
/// The same on the day `days` since 1970-01-01, as daysFromCivil counts it.
Date dateOnDay(std::int64_t days, int hour, int minute, double second) noexcept;
/// Midnight UTC of the day that holds the instant.
Date startOfDay(Date d) noexcept;

/// RFC 3339 in UTC: "2024-07-05T08:30:00Z", with ".sss" when `fractionDigits` > 0.
std::string formatRfc3339(Date d, int fractionDigits = 0);
/// Reads RFC 3339 / ISO 8601 date-times: "YYYY-MM-DDTHH:MM:SS[.fff…](Z|±HH:MM|±HHMM)".
/// A missing zone is read as UTC. Gives nothing for anything else.
std::optional<Date> parseRfc3339(std::string_view text) noexcept;
/// Reads an HTTP date in any of the three forms HTTP asks receivers to take:
/// "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT" (a
/// two-digit year within 50 years of now) and asctime's "Sun Nov  6 08:49:37
/// 1994", all UTC. The weekday is not checked. Gives nothing for anything else.
std::optional<Date> parseHttpDate(std::string_view text) noexcept;

} // namespace UtcCalendar
} // namespace corvel
