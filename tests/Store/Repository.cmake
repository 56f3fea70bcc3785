list(APPEND STORE_TEST_SOURCES
  StoreTestSupport.h
  PersistenceControllerTests.cpp
  ActivityRepositoryTests.cpp
  ActivityAttributesTests.cpp
  ActivityMaintenanceTests.cpp
  RaidStoreTests.cpp
  StageStoreTests.cpp
  CrashSafetyTests.cpp
)
