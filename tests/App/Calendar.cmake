list(APPEND APP_TEST_SOURCES
  CalendarBuildersTests.cpp
  CalendarServiceTests.cpp
  CalendarFixtures.h
)
