# The service tests share the Evolution Data Server that scripts/with-eds.sh
# starts: their own executable, whose tests never run side by side.
corvel_add_test_suite(CalendarTests QT
  SOURCES CalendarBuildersTests.cpp CalendarServiceTests.cpp CalendarFixtures.h
  LIBS CorvelApp Qt6::Test
  RESOURCE_LOCK calendar-server)
