# Statistics, elevation profile, speed classes, segments and phases.
list(APPEND TRACK_SOURCES
  ActivityStats.h
  TrackPhase.h
  TrackSegment.h
)
