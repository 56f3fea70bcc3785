/*
 * Turns instants into civil components and civil days back into instants, either for a fixed
 * offset or for the process's local zone. Components come from shifting the instant by offsetAt
 * and reading the result as UTC, while the way back subtracts the fixed offset or asks mktime.
 * startOfNextDay chains both directions.
 */
#include "CorvelCore/Platform/ZonedCalendar.h"

#include <cmath>
#include <cstdint>
#include <ctime>

namespace corvel {

int ZonedCalendar::offsetAt(Date d) const noexcept
{
    if (zone_ == Zone::fixed)
        return offset_;
    const double seconds = std::floor(secondsSince1970(d));
    if (!std::isfinite(seconds))
        return 0;
    const auto whole = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (::localtime_r(&whole, &local) == nullptr)
        return 0;
    return static_cast<int>(local.tm_gmtoff);
}

CalendarComponents ZonedCalendar::components(Date d) const noexcept
{
    return UtcCalendar::components(addSeconds(d, offsetAt(d)));
}

std::optional<Date> ZonedCalendar::startOfDay(int year, int month, int day) const noexcept
{
    const std::int64_t days = UtcCalendar::daysFromCivil(year, month, day);
    // East is positive, so midnight comes earlier: with an offset of 3600, day 1 starts at 86400 -
    // 3600 = 82800.
    if (zone_ == Zone::fixed)
        return dateFromSeconds(static_cast<double>(days) * 86400.0 - offset_);
    int y = 0, m = 0, d = 0;
    UtcCalendar::civilFromDays(days, y, m, d);
    // mktime picks the offset in force at that midnight.
    std::tm midnight{};
    midnight.tm_year = y - 1900;
    midnight.tm_mon = m - 1;
    midnight.tm_mday = d;
    // Left at 0, this would declare standard time and misplace midnights during daylight saving.
    midnight.tm_isdst = -1;
    const std::time_t t = std::mktime(&midnight);
    if (t == static_cast<std::time_t>(-1))
        return std::nullopt;
    return dateFromSeconds(static_cast<double>(t));
}

std::optional<Date> ZonedCalendar::startOfNextDay(Date d) const noexcept
{
    const double seconds = secondsSince1970(d);
    // The bound keeps the cast to a 64-bit time_t in offsetAt within range.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1.0e15)
        return std::nullopt;
    const CalendarComponents c = components(d);
    return startOfDay(c.year, c.month, c.day + 1);
}

} // namespace corvel
