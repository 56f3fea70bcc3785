list(APPEND APP_TEST_SOURCES
  AppServicesTests.cpp
  JobProgressTests.cpp
  ImportReviewTests.cpp
  WatchedFolderScanTests.cpp
  HealthExportImportTests.cpp
  StravaExportImportTests.cpp
  StravaExportDialogTests.cpp
  TitleDoorsTests.cpp
)
