list(APPEND TRACK_TEST_SOURCES
  RecordTestSupport.h
  RaidTests.cpp
  TrackPOITests.cpp
  POIRulesTests.cpp
  SensorSeriesTests.cpp
  MediaPlacementTests.cpp
  MediaPlacementsTests.cpp
  MediaTrackResolverTests.cpp
  RouteWaypointTests.cpp
  StageTests.cpp
)
