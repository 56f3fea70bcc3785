list(APPEND MAPKIT_SOURCES
  WaitQueue.h
  TileSession.h TileSession.cpp
  WebMercator.h WebMercator.cpp
  TileSources.h TileSources.cpp
  TileServerConfiguration.cpp
  TileComposer.h TileComposer.cpp
  TileDownload.h TileDownload.cpp
)
