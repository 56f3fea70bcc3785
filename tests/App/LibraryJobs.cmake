list(APPEND APP_TEST_SOURCES
  LibraryJobsTests.cpp
  RaidCopyTests.cpp
  ReorganizationTests.cpp
  SharedDriveTests.cpp
)
