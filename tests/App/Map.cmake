list(APPEND APP_TEST_SOURCES
  SlideOverInspectorTests.cpp
  StageTracksTests.cpp
  MapOverviewTests.cpp
  MapModeTests.cpp
  StagedRouteMapTests.cpp
  OverviewMapFixtures.h
  ../support/TileServer.h ../support/TileServer.cpp
)
if(NOT TARGET PkgConfig::CPPHTTPLIB)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()
link_libraries(PkgConfig::CPPHTTPLIB)
