if(NOT TARGET PkgConfig::CPPHTTPLIB)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()
list(APPEND VIDEO_TEST_SOURCES
  FilmFormatsTests.cpp
  FilmSamplingTests.cpp
  FilmDrawingTests.cpp
  VideoWriterTests.cpp
  TrackFilmTests.cpp
  RaidFilmTests.cpp
  FilmPicturesTests.cpp
  ClipPictureTests.cpp
  FilmColourTests.cpp
  FilmDestinationTests.cpp
  FilmLayoutTests.cpp
  FilmMapTests.cpp
  ../support/TileServer.h ../support/TileServer.cpp
  FilmTestSupport.h
  FilmGeometryTests.cpp
)
find_package(Qt6 REQUIRED COMPONENTS Widgets)
list(APPEND VIDEO_TEST_LIBS CorvelImport Qt6::Widgets PkgConfig::CPPHTTPLIB CorvelMediaLinked)
# Pictures the tests write for a person to look at.
add_compile_definitions(CORVEL_SCREENS_DIR="${CMAKE_BINARY_DIR}/screens")
# The fuzz targets' seed inputs, some of which the tests read as files.
add_compile_definitions(CORVEL_FUZZ_CORPUS_DIR="${PROJECT_SOURCE_DIR}/fuzz/corpus")
