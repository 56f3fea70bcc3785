# Statistics, elevation profile and slope classes, speed classes, segments and phases.
list(APPEND TRACK_SOURCES
  ActivityStats.h ActivityStats.cpp
  ActivityStatsCalculator.h ActivityStatsCalculator.cpp ActivityStatsCalculator+Rules.h
  ActivityStatsCalculator+Speeds.cpp ActivityStatsCalculator+Climb.cpp ActivityStatsCalculator+Device.cpp
  ClimbCounter.h ClimbCounter.cpp
  ColorComponents.h
  ElevationProfilePoint.h
  ElevationProfileBuilder.h ElevationProfileBuilder.cpp ElevationProfileSteps.h
  ElevationProfileBuilder+Pauses.cpp ElevationProfileBuilder+Times.cpp ElevationProfileBuilder+Simplify.cpp
  SlopeCategory.h
  SlopeScale.h SlopeScale.cpp
  SpeedCategory.h
  SpeedScale.h SpeedScale.cpp
  TrackPhase.h TrackPhase.cpp
  TrackSegment.h TrackSegment.cpp
  TrackSegmentBuilder.h TrackSegmentBuilder.cpp
  SegmentRules.h SegmentRules.cpp
  PlausibleSpeeds.h PlausibleSpeeds.cpp
  DeviceTotals.h DeviceTotals.cpp
  TrackGeometry.h TrackGeometry.cpp
  StillStretches.h StillStretches.cpp StillStretches+Steps.h StillStretches+Windows.cpp
  PositionEstimate.h PositionEstimate.cpp PositionEstimate+Modes.h PositionEstimate+Modes.cpp
)
