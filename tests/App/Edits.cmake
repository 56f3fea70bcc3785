list(APPEND APP_TEST_SOURCES
  TrackEditsTests.cpp
  StoredFilesTests.cpp
  ColumnWriterTests.cpp
)
