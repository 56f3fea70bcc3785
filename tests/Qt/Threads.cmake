list(APPEND QTBASE_TEST_SOURCES NextSignalTests.cpp OffMainThreadTests.cpp WaitForTests.cpp)
