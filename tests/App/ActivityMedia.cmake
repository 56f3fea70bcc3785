# The activity's photos and videos: the media state and the position sheet's
# model over a real hub and a photo library written by the tests, and the
# section in a real main window with its pictures.
corvel_add_test_suite(ActivityMediaTests QT
  SOURCES ActivityMediaTests.cpp ActivityMediaWindowTests.cpp PhotoLibraryLifeTests.cpp
          ../Render/PhotoFixtures.h ../Render/PhotoFixtures.cpp ../support/TileServer.h ../support/TileServer.cpp
          ../Screens/ScreensSupport.h ../Screens/ScreensSupport.cpp
  LIBS CorvelApp Qt6::Test PkgConfig::CPPHTTPLIB PkgConfig::PHOTOS_EXIV2 CorvelMediaLinked ZLIB::ZLIB)
target_compile_definitions(ActivityMediaTests PRIVATE CORVEL_SCREENS_DIR="${CMAKE_BINARY_DIR}/screens")
