list(APPEND TRACK_TEST_SOURCES
  ActivityStatsTests.cpp
  ElevationProfileTests.cpp
  SpeedScaleTests.cpp
  TrackSegmentTests.cpp
  SegmentRulesTests.cpp
)
