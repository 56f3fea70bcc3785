#pragma once
// A Gregorian calendar bound to a time zone: UTC, a fixed offset from UTC, or
// the user's current zone (read from the process time zone at each query).
// It is the one way to take an instant apart into civil components; the civil
// arithmetic under it and RFC 3339 texts are UtcCalendar's. File names and
// library statistics use `utc()`; smart filters count years in the user's zone.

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

    friend bool operator==(const ZonedCalendar&, const ZonedCalendar&) = default;

private:
    enum class Zone { fixed, local };
    ZonedCalendar(Zone zone, int offset) noexcept : zone_(zone), offset_(offset) {}

    Zone zone_;
    int offset_;
};

} // namespace corvel
