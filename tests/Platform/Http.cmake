list(APPEND PLATFORM_TEST_SOURCES HttpClientTests.cpp HttpPostTests.cpp HttpsRedirectTests.cpp HttpIdleTests.cpp
  ServiceHostsTests.cpp)
# The loopback server of the web-client tests (the library and the defines
# its build was made with).
if(NOT TARGET PkgConfig::CPPHTTPLIB)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()
link_libraries(PkgConfig::CPPHTTPLIB)
# The TLS server of the redirect tests.
find_package(OpenSSL REQUIRED)
link_libraries(OpenSSL::SSL)
