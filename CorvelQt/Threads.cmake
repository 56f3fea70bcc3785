list(APPEND QTBASE_SOURCES OffMainThread.h WaitFor.h)
