list(APPEND APP_TEST_SOURCES
  LibraryJobsTests.cpp
  StoredFileRereadTests.cpp
  RaidCopyTests.cpp
  ReorganizationTests.cpp
  SharedDriveTests.cpp
)
