list(APPEND APP_TEST_SOURCES
  TrackOperationModelTests.cpp
)
