list(APPEND QTBASE_SOURCES Pause.h Pause.cpp)
