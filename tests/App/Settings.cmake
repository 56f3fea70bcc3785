list(APPEND APP_TEST_SOURCES SettingsPanesTests.cpp)
