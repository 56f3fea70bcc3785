list(APPEND TRACK_TEST_SOURCES
  ActivitySourceTests.cpp
  ActivitySummaryTests.cpp
  TrackOperationsTests.cpp
  TrackOperationPreviewTests.cpp
  WaypointSelectorTests.cpp
)
