#pragma once
// A Gregorian calendar bound to a time zone: UTC, a fixed offset from UTC, or
// the user's current zone (read from the process time zone at each query).
// It is the one way to take an instant apart into civil components; the civil
// arithmetic under it and RFC 3339 texts are UtcCalendar's. File names and
// library statistics use `utc()`; smart filters count years in the user's zone.

#include <optional>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/UtcCalendar.h"

namespace corvel {

class ZonedCalendar {
public:
    /// The ISO 8601 calendar in UTC.
    static ZonedCalendar utc() noexcept { return ZonedCalendar(Zone::fixed, 0); }
    /// A zone that is always `secondsEastOfUtc` ahead of UTC.
    static ZonedCalendar fixedOffset(int secondsEastOfUtc) noexcept
    {
        return ZonedCalendar(Zone::fixed, secondsEastOfUtc);
    }
    /// The user's current time zone, with its daylight-saving rules.
    static ZonedCalendar current() noexcept { return ZonedCalendar(Zone::local, 0); }

    /// Civil components of the instant in this calendar's zone.
    CalendarComponents components(Date d) const noexcept;
    /// Offset from UTC in seconds at the instant.
    int offsetAt(Date d) const noexcept;
    /// The first instant of a civil day in this zone: its midnight, at the
    /// offset in force then (across a change of daylight saving). Month and
    /// day are normalised arithmetically (the 32nd of May is the 1st of June).
    /// Nothing for a year the system cannot place.
    std::optional<Date> startOfDay(int year, int month, int day) const noexcept;
    /// The first instant of the day after the one holding `d`; nothing for an
    /// instant that is no finite date.
    std::optional<Date> startOfNextDay(Date d) const noexcept;

    friend bool operator==(const ZonedCalendar&, const ZonedCalendar&) = default;

private:
    enum class Zone { fixed, local };
    ZonedCalendar(Zone zone, int offset) noexcept : zone_(zone), offset_(offset) {}

    Zone zone_;
    int offset_;
};

} // namespace corvel
