list(APPEND MAPKIT_SOURCES
  TrackOverlayInput.h TrackOverlayInput.cpp
)
