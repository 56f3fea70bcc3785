# The service tests share the Evolution Data Server that scripts/with-eds.sh
# starts: their own executable, whose tests never run side by side. The
# fixtures make and remove calendars with EDS's own calls, linked (the program
# opens EDS at its first export).
corvel_add_test_suite(CalendarTests QT
  SOURCES CalendarBuildersTests.cpp CalendarServiceTests.cpp CalendarFixtures.h
  LIBS CorvelApp Qt6::Test PkgConfig::CORVEL_CALENDAR_EDS
  RESOURCE_LOCK calendar-server)
