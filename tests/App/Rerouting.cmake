list(APPEND APP_TEST_SOURCES RouteOperationsTests.cpp ReroutingTests.cpp)
# The loopback routing and elevation services of the rerouting tests.
if(NOT TARGET PkgConfig::CPPHTTPLIB)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()
link_libraries(PkgConfig::CPPHTTPLIB)
list(APPEND APP_TEST_SOURCES ElevationTests.cpp)
