list(APPEND SCREENS_TEST_SOURCES ShellScreensTests.cpp)
