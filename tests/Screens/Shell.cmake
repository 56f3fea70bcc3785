list(APPEND SCREENS_TEST_SOURCES ShellScreensTests.cpp)
list(APPEND SCREENS_TEST_SOURCES StartupScreensTests.cpp)
list(APPEND SCREENS_TEST_SOURCES TypeMenuScreensTests.cpp)
