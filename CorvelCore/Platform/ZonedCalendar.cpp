#include "CorvelCore/Platform/ZonedCalendar.h"

#include <cmath>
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

} // namespace corvel
