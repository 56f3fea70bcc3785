# The library-wide jobs: rebuild, deletion, maintenance, raid copy,
# reorganisation and the stored files of edited tracks.
list(APPEND SERVICES_SOURCES
  Services/LibraryJobs.h Services/LibraryJobs.cpp
  Services/LibraryJobs+Maintenance.cpp
  Services/LibraryJobs+RaidCopy.cpp
  Services/LibraryJobs+Reorganization.cpp
  Services/LibraryJobs+StoredFiles.cpp
)
