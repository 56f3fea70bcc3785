list(APPEND APP_TEST_SOURCES SettingsPanesTests.cpp)
list(APPEND APP_TEST_SOURCES RoutingKeyringTests.cpp)
