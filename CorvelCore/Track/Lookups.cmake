# The route screen's stage lookups and track snapping.
list(APPEND TRACK_SOURCES
  StageLookups.h StageLookups.cpp
)
