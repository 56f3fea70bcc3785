list(APPEND APP_TEST_SOURCES
  LibraryJobsTests.cpp
  StoredFileRereadTests.cpp
  RebuildKeepsCopiesTests.cpp
  RaidCopyTests.cpp
  ReorganizationTests.cpp
  SharedDriveTests.cpp
)
