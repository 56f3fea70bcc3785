list(APPEND PLATFORM_SOURCES HttpClient.h HttpClient.cpp ServiceHosts.h ServiceHosts.cpp)
