list(APPEND APP_TEST_SOURCES
  ActivityDetailRulesTests.cpp
  ActivityDetailModelTests.cpp
  ActivityScreenTests.cpp
)
