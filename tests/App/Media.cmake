# The photo crop editor and the video editor: their models without widgets,
# then the sheets over a photo library written by the test (a JPEG and
# clips made with ffmpeg, the exported MP4 read back with ffprobe), and
# their pictures.
corvel_add_test_suite(MediaEditorTests QT
  SOURCES CropFrameTests.cpp TrimBarTests.cpp MediaEditorModelTests.cpp MediaEditorSheetTests.cpp
          ../Render/PhotoFixtures.h ../Render/PhotoFixtures.cpp
          ../Screens/ScreensSupport.h ../Screens/ScreensSupport.cpp
  LIBS CorvelApp Qt6::Test PkgConfig::PHOTOS_EXIV2 CorvelMediaLinked ZLIB::ZLIB)
target_compile_definitions(MediaEditorTests PRIVATE CORVEL_SCREENS_DIR="${CMAKE_BINARY_DIR}/screens")
