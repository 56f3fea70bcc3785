list(APPEND TRACK_TEST_SOURCES
  ActivitySourceTests.cpp
  ActivitySummaryTests.cpp
  TrackOperationsTests.cpp
  WaypointSelectorTests.cpp
)
