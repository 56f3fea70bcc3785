# The calendar export: events into the desktop's calendar (Evolution Data
# Server) or, without it, into one iCalendar file.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CORVEL_CALENDAR REQUIRED IMPORTED_TARGET libecal-2.0 libical)
list(APPEND APP_SOURCES
  Calendar/CalendarEvent.h
  Calendar/CalendarError.h Calendar/CalendarError.cpp
  Calendar/CalendarDatabase.h Calendar/CalendarDatabase.cpp
  Calendar/IcalEvent.h Calendar/IcalEvent.cpp
  Calendar/IcsCalendarDatabase.h Calendar/IcsCalendarDatabase.cpp
  Calendar/EdsCalendarDatabase.h Calendar/EdsCalendarDatabase.cpp
  Calendar/CalendarExportService.h Calendar/CalendarExportService.cpp
  "Calendar/CalendarExportService+Builders.cpp"
)
list(APPEND APP_LIBRARIES PkgConfig::CORVEL_CALENDAR)
