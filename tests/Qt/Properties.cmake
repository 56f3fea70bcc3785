list(APPEND QTBASE_TEST_SOURCES SetIfChangedTests.cpp SetIfChangedProbe.h)
