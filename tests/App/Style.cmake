list(APPEND APP_TEST_SOURCES FormattersTests.cpp CoverImageTests.cpp DragResizeHandleTests.cpp)
