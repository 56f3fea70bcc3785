# The storage zone client against a TLS server on loopback.
list(APPEND RENDER_TEST_SOURCES Publishing/BunnyStorageTests.cpp)
if(NOT TARGET PkgConfig::CPPHTTPLIB)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()
find_package(OpenSSL REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Widgets)
list(APPEND RENDER_TEST_LIBS PkgConfig::CPPHTTPLIB OpenSSL::SSL Qt6::Widgets)
