# Value records of routes, raids and media, and their JSON columns.
list(APPEND TRACK_SOURCES
  RecordEncodingError.h RecordEncodingError.cpp
  RecordHash.h
  JsonColumn.h JsonColumn.cpp
  RaidParticipant.h RaidParticipant.cpp
  Raid.h Raid.cpp
  TrackPOI.h TrackPOI.cpp
  POICodec.h POICodec.cpp
  POIRules.h POIRules.cpp
  SensorSample.h
  SensorSeries.h SensorSeries.cpp
  SensorSeriesCodec.h SensorSeriesCodec.cpp
  MediaPlacement.h MediaPlacement.cpp
  MediaPlacements.h MediaPlacements.cpp
  MediaStateCodec.h MediaStateCodec.cpp
  MediaTrackResolver.h MediaTrackResolver.cpp
  RouteWaypoint.h RouteWaypoint.cpp
  RouteWaypointCodec.h RouteWaypointCodec.cpp
  Stage.h Stage.cpp
)
