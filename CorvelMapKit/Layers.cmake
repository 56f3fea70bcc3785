list(APPEND MAPKIT_SOURCES
  TileServers.h
  MapLayer.h MapLayer.cpp
  IGNTileOverlay.h IGNTileOverlay.cpp
)
