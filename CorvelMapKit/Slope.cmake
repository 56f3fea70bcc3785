list(APPEND MAPKIT_SOURCES
  SlopeBand.h SlopeBand.cpp
  IGNSlopeSampler.h IGNSlopeSampler.cpp
)
