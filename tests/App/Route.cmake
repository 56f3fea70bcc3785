list(APPEND APP_TEST_SOURCES
  RouteScreenMathTests.cpp
  RouteScreenModelTests.cpp
)
# The elevation plot and the stage information.
list(APPEND APP_TEST_SOURCES
  RouteSectionFixtures.h
  RoutePlotTests.cpp
  StageInfoTests.cpp
)
list(APPEND APP_TEST_SOURCES RouteMapTests.cpp RouteMapFixtures.h)
