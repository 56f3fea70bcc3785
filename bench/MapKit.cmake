if(NOT TARGET PkgConfig::CPPHTTPLIB)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()
corvel_add_benchmark(bench_map_export
  SOURCES MapExportBench.cpp ${PROJECT_SOURCE_DIR}/tests/support/TileServer.cpp
  LIBS CorvelMapView PkgConfig::CPPHTTPLIB)
