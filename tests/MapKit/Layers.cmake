list(APPEND MAPKIT_TEST_SOURCES MapLayerTests.cpp IGNTileOverlayTests.cpp)
