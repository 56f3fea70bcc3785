list(APPEND STORE_TEST_SOURCES
  PersistenceControllerTests.cpp
)
