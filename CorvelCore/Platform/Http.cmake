list(APPEND PLATFORM_SOURCES HttpClient.h HttpClient.cpp CurlLibrary.h CurlLibrary.cpp HttpClient+Address.cpp
  HttpClient+Session.cpp HttpExchange.h HttpFields.h ServiceHosts.h ServiceHosts.cpp)
