list(APPEND APP_TEST_SOURCES
  TrackOperationFixtures.h
  TrackOperationModelTests.cpp
  TrackOperationSheetTests.cpp
)
