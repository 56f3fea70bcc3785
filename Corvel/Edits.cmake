# The track and route edits: edits, routes, rerouting, elevation.
list(APPEND SERVICES_SOURCES
  Services/TrackEdits.h Services/TrackEdits.cpp
  Services/TrackEdits+Routes.cpp
  Services/TrackEdits+Rerouting.cpp
  Services/TrackEdits+Elevation.cpp
  Services/ColumnWriter.h Services/ColumnWriter.cpp
  Services/ItemEdits.h Services/ItemEdits.cpp
)
