#include "Corvel/Calendar/CalendarDatabase.h"

#include "Corvel/Calendar/EdsCalendarDatabase.h"
#include "Corvel/Calendar/IcsCalendarDatabase.h"

namespace corvel {

std::unique_ptr<CalendarDatabase> CalendarDatabase::openDesktop(const std::filesystem::path& dataFolder)
{
    if (auto eds = EdsCalendarDatabase::connect())
        return eds;
    return std::make_unique<IcsCalendarDatabase>(dataFolder / "Corvel.ics");
}

} // namespace corvel
