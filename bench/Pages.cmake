if(TARGET CorvelRender)
  if(NOT TARGET PkgConfig::CPPHTTPLIB)
    pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
  endif()
  corvel_add_benchmark(bench_pages QT
    SOURCES PagesBench.cpp RoutePagesBench.cpp ActivityPageBench.cpp ${PROJECT_SOURCE_DIR}/tests/support/TileServer.cpp
    LIBS CorvelRender CorvelMapView CorvelImport Qt6::Widgets PkgConfig::CPPHTTPLIB)
endif()
