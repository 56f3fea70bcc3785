list(APPEND QTBASE_SOURCES SettingsWatch.h SettingsWatch.cpp)
