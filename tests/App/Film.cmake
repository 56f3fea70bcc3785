# The activity's film: its controller over a real hub (settings, templates,
# stored layout, summary, preview, the page of a published film, the media
# from a photo library written by the test) and the sheet in a real main
# window, through to a film read back with ffprobe and a film published to a
# storage zone on loopback.
find_package(OpenSSL REQUIRED)
corvel_add_test_suite(FilmSheetTests QT
  SOURCES ActivityFilmTests.cpp ActivityFilmSheetTests.cpp ActivityFilmProgressTests.cpp
          ../Render/PhotoFixtures.h ../Render/PhotoFixtures.cpp ../support/TileServer.h ../support/TileServer.cpp
          ../support/LoopbackBunnyZone.h ../support/LoopbackBunnyZone.cpp
  LIBS CorvelApp Qt6::Test PkgConfig::CPPHTTPLIB PkgConfig::PHOTOS_EXIV2 CorvelMediaLinked ZLIB::ZLIB OpenSSL::SSL)
# The suite's pictures go where the screens' pictures go.
target_sources(FilmSheetTests PRIVATE ../Screens/ScreensSupport.h ../Screens/ScreensSupport.cpp)
target_compile_definitions(FilmSheetTests PRIVATE CORVEL_SCREENS_DIR="${CMAKE_BINARY_DIR}/screens")
