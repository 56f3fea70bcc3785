list(APPEND APP_TEST_SOURCES
  RouteScreenMathTests.cpp
  RouteScreenModelTests.cpp
)
list(APPEND APP_TEST_SOURCES RouteMapTests.cpp RouteMapFixtures.h)
