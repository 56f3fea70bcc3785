list(APPEND APP_SOURCES
  Services/AppServices+LibraryJobs.cpp
  Services/AppServices+RaidCopy.cpp
  Services/AppServices+Reorganization.cpp
)
