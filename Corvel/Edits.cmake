list(APPEND APP_SOURCES
  Services/AppServices+StoredFiles.cpp
  Services/AppServices+TrackEdits.cpp
  Services/AppServices+Routes.cpp
)
