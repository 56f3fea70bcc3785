list(APPEND QTBASE_SOURCES SecretsOffMain.h SecretsOffMain.cpp)
