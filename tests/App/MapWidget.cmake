# The map widget's own tests: the track map, its tiles and pictures, its controls.
list(APPEND APP_TEST_SOURCES
  TrackMapViewTests.cpp
  TrackMapTilesTests.cpp
  TrackMapPictureTests.cpp
  MapControlsTests.cpp
  MapFixtures.h
  ../MapKit/MapKitTestSupport.h
  ../support/TileServer.h ../support/TileServer.cpp
)
if(NOT TARGET PkgConfig::CPPHTTPLIB)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()
link_libraries(PkgConfig::CPPHTTPLIB)
