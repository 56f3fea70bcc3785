# The stage editor in a real stage window, with loopback routing, Photon and
# tile servers, and its pictures in <build>/screens/route-stage-editor*.png.
if(NOT TARGET PkgConfig::CPPHTTPLIB)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()
corvel_add_test_suite(StageEditorScreensTests QT
  SOURCES StageEditorScreensTests.cpp ScreensSupport.h ScreensSupport.cpp
    ../support/TileServer.h ../support/TileServer.cpp ../App/StageEditorFixtures.h
  LIBS CorvelApp Qt6::Test PkgConfig::CPPHTTPLIB)
target_compile_definitions(StageEditorScreensTests PRIVATE CORVEL_SCREENS_DIR="${CMAKE_BINARY_DIR}/screens")
