# The calendar export: events into the desktop's calendar (Evolution Data
# Server) or, without it, into one iCalendar file.
find_package(PkgConfig REQUIRED)
# The headers only of libical and of Evolution Data Server: their libraries are
# opened at the first calendar export (IcalLibrary, EdsLibrary).
pkg_check_modules(CORVEL_CALENDAR REQUIRED libical)
pkg_check_modules(CORVEL_CALENDAR_EDS REQUIRED IMPORTED_TARGET GLOBAL libecal-2.0)
list(APPEND APP_INCLUDES ${CORVEL_CALENDAR_INCLUDE_DIRS} ${CORVEL_CALENDAR_EDS_INCLUDE_DIRS})
list(APPEND APP_SOURCES
  Calendar/CalendarEvent.h
  Calendar/CalendarError.h Calendar/CalendarError.cpp
  Calendar/CalendarDatabase.h Calendar/CalendarDatabase.cpp
  Calendar/IcalLibrary.h Calendar/IcalLibrary.cpp
  Calendar/IcalEvent.h Calendar/IcalEvent.cpp
  Calendar/IcsCalendarDatabase.h Calendar/IcsCalendarDatabase.cpp
  Calendar/EdsLibrary.h Calendar/EdsLibrary.cpp
  Calendar/EdsCalendarDatabase.h Calendar/EdsCalendarDatabase.cpp
  Calendar/CalendarExportService.h Calendar/CalendarExportService.cpp
  "Calendar/CalendarExportService+Builders.cpp"
)
