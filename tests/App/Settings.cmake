list(APPEND APP_TEST_SOURCES SettingsPanesTests.cpp PhotoLibraryRowTests.cpp)
list(APPEND APP_TEST_SOURCES RoutingKeyringTests.cpp)
