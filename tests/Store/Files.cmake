list(APPEND STORE_TEST_SOURCES
  DriveContainerTests.cpp
  OrganizationPatternTests.cpp
  FileStorageServiceTests.cpp
  SmartFilterTests.cpp
  SmartFilterStoreTests.cpp
  LibraryStatisticsTests.cpp
  StatisticsFiguresTests.cpp
)
