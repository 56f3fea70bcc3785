list(APPEND QTBASE_TEST_SOURCES OffMainThreadTests.cpp WaitForTests.cpp)
