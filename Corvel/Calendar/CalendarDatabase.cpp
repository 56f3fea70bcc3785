/*
 * Writes a colour as #RRGGBB text and picks the calendar database: the EDS one when it connects,
 * otherwise one on an .ics file in the data folder.
 */
#include "Corvel/Calendar/CalendarDatabase.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "Corvel/Calendar/EdsCalendarDatabase.h"
#include "Corvel/Calendar/IcsCalendarDatabase.h"

namespace corvel {

std::string CalendarColor::hex() const
{
    // Clamping first keeps each channel within two digits; 0.5 gives 127.5, rounded to 128,
    // written 80.
    const auto channel = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return fmt::format("#{:02X}{:02X}{:02X}", channel(red), channel(green), channel(blue));
}

std::unique_ptr<CalendarDatabase> CalendarDatabase::openDesktop(const std::filesystem::path& dataFolder)
{
    if (auto eds = EdsCalendarDatabase::connect())
        return eds;
    return std::make_unique<IcsCalendarDatabase>(dataFolder / "Corvel.ics");
}

} // namespace corvel
