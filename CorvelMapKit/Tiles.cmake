list(APPEND MAPKIT_SOURCES
  OnPool.h WaitQueue.h
  TileSession.h TileSession.cpp
  WebMercator.h WebMercator.cpp
  TileDownload.h TileDownload.cpp
)
