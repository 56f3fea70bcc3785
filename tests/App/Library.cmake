list(APPEND APP_TEST_SOURCES
  LibraryListModelTests.cpp
  LibraryEditsTests.cpp
  LibraryRaidsTests.cpp
  ImportInFlightTests.cpp
  LibraryFormattersTests.cpp
  LibrarySheetsTests.cpp
  ImportReviewModelTests.cpp
  LibraryWindowTests.cpp
  LibraryJourneyTests.cpp
)
