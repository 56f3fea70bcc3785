list(APPEND APP_TEST_SOURCES
  ScreenFactoryTests.cpp
)
