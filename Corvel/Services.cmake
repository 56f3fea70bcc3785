# The service hub and the services it owns: Qt Core, Network and QCoro.
list(APPEND SERVICES_SOURCES
  Services/FolderBookmark.h Services/FolderBookmark.cpp
  Services/WatchedFolderStore.h Services/WatchedFolderStore.cpp
  Services/CloudPreferences.h Services/CloudPreferences.cpp
  Services/TrackEditUtilities.h Services/TrackEditUtilities.cpp
)
# The hub: its services, job progress, failure texts and proposal titles.
list(APPEND SERVICES_SOURCES
  Services/AppServices.h Services/AppServices.cpp
  Services/JobProgress.h Services/JobProgress.cpp
  Services/FailureText.h Services/FailureText.cpp
  Services/ProposalDisplayTitle.h Services/ProposalDisplayTitle.cpp
)
# The import flows: picked files, the watched folder, Apple Health, Strava.
list(APPEND SERVICES_SOURCES
  Services/ImportFlows.h Services/ImportFlows.cpp
  Services/ImportFailureSummary.h Services/ImportFailureSummary.cpp
  Services/ImportFlows+WatchedFolder.cpp
  Services/ImportFlows+Health.cpp
  Services/ImportFlows+StravaArchive.cpp
  Services/ImportFlows+StravaSync.cpp Services/StravaRun.h
  Services/ImportFlows+StravaListing.cpp
  Services/ImportFlows+StravaImports.cpp
  Services/ImportFlows+StravaResume.cpp Services/StravaSyncPlace.h
)
# The track and route edits: edits, routes, rerouting, elevation.
list(APPEND SERVICES_SOURCES
  Services/TrackEdits.h Services/TrackEdits.cpp
  Services/TrackEdits+Routes.cpp
  Services/TrackEdits+Rerouting.cpp
  Services/TrackEdits+Elevation.cpp
  Services/ColumnWriter.h Services/ColumnWriter.cpp
  Services/ItemEdits.h Services/ItemEdits.cpp
  Services/PageBuilds.h Services/PageBuilds.cpp
  Services/PublicationsLeft.h Services/PublicationsLeft.cpp
)
# The library-wide jobs: rebuild, deletion, maintenance, raid copy,
# reorganisation and the stored files of edited tracks.
list(APPEND SERVICES_SOURCES
  Services/LibraryJobs.h Services/LibraryJobs.cpp
  Services/LibraryJobs+Maintenance.cpp
  Services/LibraryJobs+Figures.cpp
  Services/LibraryJobs+RaidCopy.cpp
  Services/LibraryJobs+Reorganization.cpp
  Services/LibraryJobs+StoredFiles.cpp
)
# The hub's photo library: its folders from the settings, its index and rescans.
list(APPEND SERVICES_SOURCES
  Services/PhotoLibraryJobs.h Services/PhotoLibraryJobs.cpp
  Services/PhotoFolderWatch.h Services/PhotoFolderWatch.cpp
  Services/SyncedFolderWatch.h Services/SyncedFolderWatch.cpp
)
list(APPEND SERVICES_LIBRARIES CorvelRender)
