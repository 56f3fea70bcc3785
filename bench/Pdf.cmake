if(TARGET CorvelRender)
  if(NOT TARGET PkgConfig::CPPHTTPLIB)
    pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
  endif()
  corvel_add_benchmark(bench_pdf QT SOURCES PdfBench.cpp ${PROJECT_SOURCE_DIR}/tests/support/TileServer.cpp
    LIBS CorvelRender CorvelMapView CorvelImport Qt6::Widgets PkgConfig::CPPHTTPLIB)
  # The screens' SVG symbols, read from the source tree.
  target_compile_definitions(bench_pdf PRIVATE CORVEL_ICONS_DIR="${PROJECT_SOURCE_DIR}/Corvel/Resources/icons")
endif()
