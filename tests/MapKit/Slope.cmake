list(APPEND MAPKIT_TEST_SOURCES SlopeSamplerTests.cpp)
