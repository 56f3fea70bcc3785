list(APPEND APP_TEST_SOURCES
  LibraryListModelTests.cpp
  LibraryEditsTests.cpp
  LibraryRaidsTests.cpp
  ImportInFlightTests.cpp
  LibrarySheetsTests.cpp
  ImportReviewModelTests.cpp
  LibraryWindowTests.cpp
  MainToolbarTests.cpp
  LibraryJourneyTests.cpp
)
