list(APPEND QTBASE_SOURCES NextSignal.h OffMainThread.h WaitFor.h)
