# The import flows: picked files, the watched folder, Apple Health, Strava.
list(APPEND SERVICES_SOURCES
  Services/ImportFlows.h Services/ImportFlows.cpp
  Services/ImportFailureSummary.h Services/ImportFailureSummary.cpp
  Services/ImportFlows+WatchedFolder.cpp
  Services/ImportFlows+Health.cpp
  Services/ImportFlows+StravaArchive.cpp
  Services/ImportFlows+StravaSync.cpp
)
