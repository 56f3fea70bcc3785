corvel_add_benchmark(bench_route_screen QT SOURCES RouteScreenBench.cpp LIBS CorvelApp)
# The route's maps draw from a loopback tile server.
if(NOT TARGET PkgConfig::CPPHTTPLIB)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()
corvel_add_benchmark(bench_route_plot QT
  SOURCES RoutePlotBench.cpp ${PROJECT_SOURCE_DIR}/tests/support/TileServer.cpp
  LIBS CorvelApp PkgConfig::CPPHTTPLIB)
corvel_add_benchmark(bench_route_map QT
  SOURCES RouteMapBench.cpp ${PROJECT_SOURCE_DIR}/tests/support/TileServer.cpp
  LIBS CorvelApp PkgConfig::CPPHTTPLIB)
