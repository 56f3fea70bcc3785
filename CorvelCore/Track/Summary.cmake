# Recording sources, type detection, activity summaries, track operations and via points.
list(APPEND TRACK_SOURCES
  ActivitySource.h ActivitySource.cpp
  ActivityTypeDetector.h ActivityTypeDetector.cpp
  ActivitySummary.h ActivitySummary.cpp
  TitleLimit.h TitleLimit.cpp
  ActivityDescriptor.h
  TrackOperations.h TrackOperations.cpp TrackOperations+Shape.cpp TrackOperations+Simplify.cpp TrackShapeSearch.h
  TrackOperationPreview.h TrackOperationPreview.cpp
  RecordingCopies.h RecordingCopies.cpp
  WaypointSelector.h WaypointSelector.cpp
)
