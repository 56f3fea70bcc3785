# The photo library: the folders' SQLite index, the media metadata (exiv2,
# libheif; a video's through the media layer's probe), pictures and their
# disk cache and the service every screen reaches it through; the videos
# themselves are read and exported by the media layer (CorvelRender/Media).
list(APPEND RENDER_SOURCES
  Photos/PhotoAsset.h
  Photos/MediaMetadataReader.h Photos/MediaMetadataReader.cpp Photos/MediaMetadataReader+Dates.cpp
  Photos/HeifLibrary.h Photos/HeifLibrary.cpp
  Photos/PhotoLibrary.h Photos/PhotoLibrary.cpp Photos/PhotoLibrary+Listing.cpp
  Photos/PhotoLibrary+Rescan.cpp Photos/PhotoLibrary+DisksAway.cpp Photos/PhotoLibrary+Pairing.cpp
  Photos/PhotoLibrary+Reading.cpp Photos/PhotoLibrary+Rows.cpp Photos/PhotoRescan.h Photos/PhotoLibrary+Volumes.cpp Photos/PhotoIndex.h
  Photos/PhotoLibrary+IndexedRows.cpp
  Photos/PlaceZone.h Photos/PlaceZone.cpp
  Photos/PhotoImages.h Photos/PhotoImages.cpp Photos/PhotoImages+Cache.cpp Photos/PhotoImages+Turns.cpp
  Photos/PhotoImageReading.h Photos/ReducedPng.h Photos/ReducedPng.cpp
  Photos/PictureArena.h Photos/PictureArena.cpp
  Photos/PhotoLibraryService.h Photos/PhotoLibraryService.cpp Photos/PhotoLibraryService+Fetch.cpp
  Photos/PhotoLibraryService+Export.cpp Photos/PhotoLibraryService+Save.cpp Photos/PhotoFileCopy.h
)
find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
pkg_check_modules(PHOTOS_EXIV2 REQUIRED IMPORTED_TARGET GLOBAL exiv2)
pkg_check_modules(PHOTOS_HEIF REQUIRED IMPORTED_TARGET GLOBAL libheif)
# WebP decoded at the size asked (libwebp's own scaling).
pkg_check_modules(PHOTOS_WEBP REQUIRED IMPORTED_TARGET GLOBAL libwebp libwebpdemux)
# PNG read row by row for pictures too large to be decoded whole (Qt's own codec underneath).
pkg_check_modules(PHOTOS_PNG REQUIRED IMPORTED_TARGET GLOBAL libpng)
# libheif's headers only: it is opened at the first HEIF picture (HeifLibrary).
list(APPEND RENDER_INCLUDES ${PHOTOS_HEIF_INCLUDE_DIRS})
list(APPEND RENDER_LIBRARIES PkgConfig::PHOTOS_EXIV2 PkgConfig::PHOTOS_WEBP PkgConfig::PHOTOS_PNG fmt::fmt)
