list(APPEND MAPKIT_SOURCES
  MapTrackPalette.h MapTrackPalette.cpp
)
