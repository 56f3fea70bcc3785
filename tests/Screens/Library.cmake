list(APPEND SCREENS_TEST_SOURCES LibraryScreensTests.cpp)
