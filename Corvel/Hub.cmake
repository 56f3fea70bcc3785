list(APPEND APP_SOURCES
  Services/AppServices.h Services/AppServices.cpp
  Services/AppServices+Imports.cpp
  Services/AppServices+WatchedFolder.cpp
  Services/AppServices+Health.cpp
  Services/AppServices+StravaArchive.cpp
  Services/StravaExportDialog.h Services/StravaExportDialog.cpp
  Services/FailureText.h Services/FailureText.cpp
  Services/ProposalDisplayTitle.h Services/ProposalDisplayTitle.cpp
)
