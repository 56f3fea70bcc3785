if(NOT TARGET PkgConfig::PHOTOS_EXIV2)
  pkg_check_modules(PHOTOS_EXIV2 REQUIRED IMPORTED_TARGET GLOBAL exiv2)
endif()
corvel_add_benchmark(bench_activity_media QT
  SOURCES ActivityMediaBench.cpp
  LIBS CorvelApp PkgConfig::PHOTOS_EXIV2)
corvel_add_benchmark(bench_photo_outing QT
  SOURCES PhotoOutingBench.cpp
  LIBS CorvelApp PkgConfig::PHOTOS_EXIV2)
