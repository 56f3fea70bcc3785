list(APPEND QTBASE_SOURCES SetIfChanged.h SetIfChanged.cpp)
