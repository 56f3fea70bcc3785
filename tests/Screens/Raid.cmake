if(NOT TARGET PkgConfig::CPPHTTPLIB)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()
# The raid screen and the raids list in a real main window, with their
# pictures; its calendar steps share the Evolution Data Server that
# scripts/with-eds.sh starts.
corvel_add_test_suite(RaidScreenTests QT
  SOURCES RaidScreenTests.cpp ScreensSupport.h ScreensSupport.cpp ../App/CalendarFixtures.h
          ../support/TileServer.h ../support/TileServer.cpp
  LIBS CorvelApp Qt6::Test PkgConfig::CPPHTTPLIB PkgConfig::CORVEL_CALENDAR_EDS
  RESOURCE_LOCK calendar-server)
target_compile_definitions(RaidScreenTests PRIVATE CORVEL_SCREENS_DIR="${CMAKE_BINARY_DIR}/screens")
