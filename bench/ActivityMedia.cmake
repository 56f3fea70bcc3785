if(NOT TARGET PkgConfig::PHOTOS_EXIV2)
  pkg_check_modules(PHOTOS_EXIV2 REQUIRED IMPORTED_TARGET GLOBAL exiv2)
endif()
if(NOT TARGET PkgConfig::CPPHTTPLIB)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()
corvel_add_benchmark(bench_activity_media QT
  SOURCES ActivityMediaBench.cpp ${PROJECT_SOURCE_DIR}/tests/support/TileServer.cpp
  LIBS CorvelApp PkgConfig::PHOTOS_EXIV2 PkgConfig::CPPHTTPLIB)
corvel_add_benchmark(bench_photo_outing QT
  SOURCES PhotoOutingBench.cpp ${PROJECT_SOURCE_DIR}/tests/support/TileServer.cpp
  LIBS CorvelApp PkgConfig::PHOTOS_EXIV2 PkgConfig::CPPHTTPLIB)
