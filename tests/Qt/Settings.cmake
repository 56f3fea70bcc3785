list(APPEND QTBASE_TEST_SOURCES SettingsWatchTests.cpp)
