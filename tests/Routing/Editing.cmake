# Route editing without Qt: geometry, commands, OpenStreetMap naming and the
# place-search requests, the web ones over a loopback server.
list(APPEND ROUTING_TEST_SOURCES
  RouteGeometryTests.cpp
  RouteEditsTests.cpp
  OSMNamingTests.cpp
  PlaceSearchRequestsTests.cpp
)
if(NOT TARGET PkgConfig::CPPHTTPLIB)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()
list(APPEND ROUTING_TEST_LIBS PkgConfig::CPPHTTPLIB)
