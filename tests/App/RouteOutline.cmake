list(APPEND APP_TEST_SOURCES
  RouteItineraryFixtures.h
  RouteOutlineTests.cpp
  WaypointListTests.cpp
)
