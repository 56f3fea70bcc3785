list(APPEND IMPORT_TEST_SOURCES ElevationEnricherTests.cpp ReverseGeocoderTests.cpp AppleHealthImporterTests.cpp ImportServiceTests.cpp
  DeviceCountTests.cpp)
list(APPEND IMPORT_TEST_SOURCES POISuggestionTests.cpp RealDataImportTests.cpp)
# The loopback server of the web-client tests.
if(NOT TARGET PkgConfig::CPPHTTPLIB)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()
link_libraries(PkgConfig::CPPHTTPLIB)
