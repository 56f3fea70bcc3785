list(APPEND TRACK_TEST_SOURCES StageLookupsTests.cpp)
