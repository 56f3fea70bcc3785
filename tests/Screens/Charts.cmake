list(APPEND SCREENS_TEST_SOURCES ChartsScreensTests.cpp)
list(APPEND SCREENS_TEST_SOURCES StatisticsScreensTests.cpp)
