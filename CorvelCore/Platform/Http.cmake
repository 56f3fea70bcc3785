list(APPEND PLATFORM_SOURCES HttpClient.h HttpClient.cpp)
