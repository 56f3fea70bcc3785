if(TARGET CorvelVideo)
  if(NOT TARGET PkgConfig::CPPHTTPLIB)
    pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
  endif()
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  corvel_add_benchmark(bench_video QT
    SOURCES VideoBench.cpp ${PROJECT_SOURCE_DIR}/tests/support/TileServer.cpp
    LIBS CorvelVideo CorvelImport Qt6::Widgets PkgConfig::CPPHTTPLIB)
  get_filename_component(VIDEO_BENCH_REALDATA "${PROJECT_SOURCE_DIR}/../shared/realdata" ABSOLUTE)
  target_compile_definitions(bench_video PRIVATE
    CORVEL_REALDATA_DIR="${VIDEO_BENCH_REALDATA}" CORVEL_FILMS_DIR="${CMAKE_BINARY_DIR}/films")
endif()
