list(APPEND SCREENS_TEST_SOURCES RouteScreensTests.cpp)
# The route screen in a real main window; its calendar test shares the
# Evolution Data Server that scripts/with-eds.sh starts.
# Its route map takes its tiles from a loopback tile server.
if(NOT TARGET PkgConfig::CPPHTTPLIB)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()
corvel_add_test_suite(RouteScreenTests QT
  SOURCES RouteScreenTests.cpp ../App/CalendarFixtures.h ../support/TileServer.h ../support/TileServer.cpp
  LIBS CorvelApp Qt6::Test PkgConfig::CPPHTTPLIB PkgConfig::CORVEL_CALENDAR_EDS
  RESOURCE_LOCK calendar-server)
# The Profil and itinerary sections in a real main window.
corvel_add_test_suite(RoutePlotWindowTests QT
  SOURCES RoutePlotWindowTests.cpp ../support/TileServer.h ../support/TileServer.cpp
  LIBS CorvelApp Qt6::Test PkgConfig::CPPHTTPLIB)
list(APPEND SCREENS_TEST_SOURCES RoutePlotScreensTests.cpp)
list(APPEND SCREENS_TEST_SOURCES RouteMapScreenTests.cpp)
