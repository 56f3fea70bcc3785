list(APPEND APP_TEST_SOURCES ElevationTests.cpp)
