list(APPEND MAPKIT_SOURCES
  MapImageExporter.h MapImageExporter.cpp
)
