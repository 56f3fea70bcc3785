list(APPEND APP_TEST_SOURCES
  RouteScreenMathTests.cpp
  RouteScreenModelTests.cpp
)
