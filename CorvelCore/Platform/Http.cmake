list(APPEND PLATFORM_SOURCES HttpClient.h HttpClient.cpp HttpClient+Address.cpp HttpFields.h ServiceHosts.h ServiceHosts.cpp)
