# The stage editor's rules without Qt.
list(APPEND ROUTING_TEST_SOURCES StageEditorMathTests.cpp)
