# The photo library: index and rescans, identities on real disks, keys and queries, pictures, previews,
# saved copies and deletions, the pictures a film keeps, video exports (ffmpeg and
# ffprobe make and check the clips).
list(APPEND RENDER_TEST_SOURCES
  PhotoFixtures.h PhotoFixtures.cpp
  PhotoLibraryTests.cpp
  PhotoDisks.h PhotoDisks.cpp
  PhotoIdentityTests.cpp
  PhotoDatesTests.cpp
  PhotoMediaTests.cpp
  PictureArenaTests.cpp
  VideoExportTests.cpp
)
# zlib: the fixtures' large PNG is written from its compressed rows.
list(APPEND RENDER_TEST_LIBS PkgConfig::GEOGRAPHICLIB ZLIB::ZLIB CorvelMediaLinked)
# The Qt entry point of the suite makes a QApplication.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
list(APPEND RENDER_TEST_LIBS Qt6::Widgets)
