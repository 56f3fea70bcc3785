list(APPEND MAPKIT_SOURCES
  WaitQueue.h
  TileSession.h TileSession.cpp
  WebMercator.h WebMercator.cpp
  TileDownload.h TileDownload.cpp
)
