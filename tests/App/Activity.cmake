list(APPEND APP_TEST_SOURCES
  ActivityDetailRulesTests.cpp
  ActivityDetailModelTests.cpp
  ActivityScreenTests.cpp
  FiguresAgreeTests.cpp
)
# The calendar button against the Evolution Data Server of scripts/with-eds.sh,
# which the calendar tests share one at a time.
corvel_add_test_suite(ActivityCalendarTests QT
  SOURCES ActivityCalendarTests.cpp CalendarFixtures.h ActivityFixtures.h
  LIBS CorvelApp Qt6::Test PkgConfig::CORVEL_CALENDAR_EDS
  RESOURCE_LOCK calendar-server)
# The segments and points of interest of the activity screen.
list(APPEND APP_TEST_SOURCES ActivitySegmentsTests.cpp ActivitySegmentsScreenTests.cpp ActivityPoiTests.cpp ActivityPoiScreenTests.cpp)
# The activity commands of the menu bar in a real main window, apart so that
# they do not wait for the whole of AppTests.
if(NOT TARGET PkgConfig::CPPHTTPLIB)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()
corvel_add_test_suite(ActivityMenuTests QT
  SOURCES ActivityMenuTests.cpp ActivityFixtures.h AppFixture.h OverviewMapFixtures.h
          ../support/TileServer.h ../support/TileServer.cpp
  LIBS CorvelApp Qt6::Test PkgConfig::CPPHTTPLIB)
