# The photo library: the folders' SQLite index, the media metadata (exiv2,
# libheif, libavformat), pictures and their disk cache, the video exports
# (FFmpeg with libx264) and the service every screen reaches it through.
list(APPEND RENDER_SOURCES
  Photos/PhotoAsset.h
  Photos/MediaIdentity.h
  Photos/MediaMetadataReader.h Photos/MediaMetadataReader.cpp
  Photos/VideoProbe.h Photos/VideoProbe.cpp
  Photos/PhotoLibrary.h Photos/PhotoLibrary.cpp
  Photos/PlaceZone.h Photos/PlaceZone.cpp
  Photos/PhotoImages.h Photos/PhotoImages.cpp
  Photos/PictureArena.h Photos/PictureArena.cpp
  Photos/VideoTranscoder.h Photos/VideoTranscoder.cpp
  Photos/PhotoLibraryService.h Photos/PhotoLibraryService.cpp
)
find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
# Names of their own: the film module finds the same libraries for itself.
pkg_check_modules(PHOTOS_EXIV2 REQUIRED IMPORTED_TARGET GLOBAL exiv2)
pkg_check_modules(PHOTOS_HEIF REQUIRED IMPORTED_TARGET GLOBAL libheif)
# WebP decoded at the size asked (libwebp's own scaling).
pkg_check_modules(PHOTOS_WEBP REQUIRED IMPORTED_TARGET GLOBAL libwebp libwebpdemux)
pkg_check_modules(PHOTOS_FFMPEG REQUIRED IMPORTED_TARGET GLOBAL
  libavformat libavcodec libavutil libswscale libswresample)
list(APPEND RENDER_LIBRARIES PkgConfig::PHOTOS_EXIV2 PkgConfig::PHOTOS_HEIF PkgConfig::PHOTOS_WEBP PkgConfig::PHOTOS_FFMPEG
  fmt::fmt)
