list(APPEND ROUTING_TEST_SOURCES RoutingProviderTests.cpp ConnectorRouterTests.cpp)
# The loopback server of the router's tests; the key tests need a Secret
# Service (a session bus with an unlocked keyring), as the test script provides.
if(NOT TARGET PkgConfig::CPPHTTPLIB)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()
list(APPEND ROUTING_TEST_LIBS PkgConfig::CPPHTTPLIB)
