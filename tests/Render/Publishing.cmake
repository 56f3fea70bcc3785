# The storage zone client against a TLS server on loopback.
list(APPEND RENDER_TEST_SOURCES Publishing/BunnyStorageTests.cpp ../support/LoopbackBunnyZone.h ../support/LoopbackBunnyZone.cpp)
if(NOT TARGET PkgConfig::CPPHTTPLIB)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()
find_package(OpenSSL REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Widgets)
list(APPEND RENDER_TEST_LIBS PkgConfig::CPPHTTPLIB OpenSSL::SSL Qt6::Widgets)
# Publication from the activity screen, in a real main window.
if(TARGET CorvelApp)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  list(APPEND RENDER_TEST_SOURCES Publishing/ActivityPublishingTests.cpp Publishing/RoutePublishingTests.cpp)
  if(NOT "../support/TileServer.cpp" IN_LIST RENDER_TEST_SOURCES)
    list(APPEND RENDER_TEST_SOURCES ../support/TileServer.h ../support/TileServer.cpp)
  endif()
  list(APPEND RENDER_TEST_LIBS CorvelApp Qt6::Test)
  set_source_files_properties(Publishing/ActivityPublishingTests.cpp Publishing/RoutePublishingTests.cpp PROPERTIES
    COMPILE_DEFINITIONS "CORVEL_SCREENS_DIR=\"${CMAKE_BINARY_DIR}/screens\"")
endif()
# Publication from the raid screen (its site and its film), in a real main
# window, with the pictures of its publication rows.
if(TARGET CorvelApp)
  corvel_add_test_suite(RaidPublishingTests QT
    SOURCES Publishing/RaidPublishingTests.cpp ../support/LoopbackBunnyZone.h ../support/LoopbackBunnyZone.cpp
            ../support/TileServer.h ../support/TileServer.cpp ../Screens/ScreensSupport.h ../Screens/ScreensSupport.cpp
    LIBS CorvelApp Qt6::Test PkgConfig::CPPHTTPLIB OpenSSL::SSL)
  target_compile_definitions(RaidPublishingTests PRIVATE CORVEL_SCREENS_DIR="${CMAKE_BINARY_DIR}/screens")
endif()
