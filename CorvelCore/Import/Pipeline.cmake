list(APPEND IMPORT_SOURCES ElevationEnricher.h ElevationEnricher.cpp)
