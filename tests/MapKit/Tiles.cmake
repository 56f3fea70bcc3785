list(APPEND MAPKIT_TEST_SOURCES
  ../support/TileServer.h ../support/TileServer.cpp
  MapKitTestSupport.h
  WebMercatorTests.cpp
  TileDownloadTests.cpp
  TileComposerTests.cpp
)
if(NOT TARGET PkgConfig::CPPHTTPLIB)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()
list(APPEND MAPKIT_TEST_LIBS PkgConfig::CPPHTTPLIB)
