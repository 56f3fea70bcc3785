if(NOT TARGET PkgConfig::CPPHTTPLIB)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()
corvel_add_benchmark(bench_track_operation_sheets QT
  SOURCES TrackOperationSheetsBench.cpp ${PROJECT_SOURCE_DIR}/tests/support/TileServer.cpp
  LIBS CorvelApp PkgConfig::CPPHTTPLIB)
