# The PDF report's tests; with the application, a real ride read back and
# rasterised with poppler's tools, and the activity screen's PDF button.
list(APPEND RENDER_TEST_SOURCES PdfReportTests.cpp)
set_source_files_properties(PdfReportTests.cpp PROPERTIES
  COMPILE_DEFINITIONS "CORVEL_SCREENS_DIR=\"${CMAKE_BINARY_DIR}/screens\"")
if(TARGET CorvelApp)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  list(APPEND RENDER_TEST_SOURCES PdfExportTests.cpp)
  list(APPEND RENDER_TEST_LIBS CorvelApp CorvelImport Qt6::Test)
  set_source_files_properties(PdfExportTests.cpp PROPERTIES
    COMPILE_DEFINITIONS "CORVEL_SCREENS_DIR=\"${CMAKE_BINARY_DIR}/screens\"")
endif()
