list(APPEND SCREENS_TEST_SOURCES RouteScreensTests.cpp)
# The route screen in a real main window; its calendar test shares the
# Evolution Data Server that scripts/with-eds.sh starts.
corvel_add_test_suite(RouteScreenTests QT
  SOURCES RouteScreenTests.cpp ../App/CalendarFixtures.h
  LIBS CorvelApp Qt6::Test
  RESOURCE_LOCK calendar-server)
list(APPEND SCREENS_TEST_SOURCES RouteMapScreenTests.cpp)
