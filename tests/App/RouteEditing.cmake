list(APPEND APP_TEST_SOURCES
  RouteEditingModelTests.cpp
  PlaceSearchTests.cpp
)
