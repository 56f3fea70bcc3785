list(APPEND MAPKIT_TEST_SOURCES MapImageExporterTests.cpp)
list(APPEND MAPKIT_TEST_LIBS CorvelImport)
