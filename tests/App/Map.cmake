list(APPEND APP_TEST_SOURCES
  SlideOverInspectorTests.cpp
  StageTracksTests.cpp
  TrackMapViewTests.cpp
)
