list(APPEND STORE_TEST_SOURCES
  DriveContainerTests.cpp
  OrganizationPatternTests.cpp
  FileStorageServiceTests.cpp
  SharedFolderTests.cpp
  SmartFilterTests.cpp
  SmartFilterStoreTests.cpp
  LibraryStatisticsTests.cpp
  StatisticsFiguresTests.cpp
)
