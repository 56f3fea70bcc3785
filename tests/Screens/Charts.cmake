list(APPEND SCREENS_TEST_SOURCES ChartsScreensTests.cpp)
