if(TARGET CorvelRender)
  corvel_add_benchmark(bench_pdf QT SOURCES PdfBench.cpp LIBS CorvelRender Qt6::Widgets)
  # The screens' SVG symbols, read from the source tree.
  target_compile_definitions(bench_pdf PRIVATE CORVEL_ICONS_DIR="${PROJECT_SOURCE_DIR}/Corvel/Resources/icons")
endif()
