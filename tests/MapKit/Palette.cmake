list(APPEND MAPKIT_TEST_SOURCES MapTrackPaletteTests.cpp)
