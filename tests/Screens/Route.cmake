list(APPEND SCREENS_TEST_SOURCES RouteScreensTests.cpp)
# The route screen in a real main window; its calendar test shares the
# Evolution Data Server that scripts/with-eds.sh starts.
corvel_add_test_suite(RouteScreenTests QT
  SOURCES RouteScreenTests.cpp ../App/CalendarFixtures.h
  LIBS CorvelApp Qt6::Test
  RESOURCE_LOCK calendar-server)
# The Profil and itinerary sections in a real main window.
corvel_add_test_suite(RoutePlotWindowTests QT
  SOURCES RoutePlotWindowTests.cpp
  LIBS CorvelApp Qt6::Test)
list(APPEND SCREENS_TEST_SOURCES RoutePlotScreensTests.cpp)
