# The storage zone client of the published pages and films.
list(APPEND RENDER_SOURCES Publishing/BunnyStorageService.h Publishing/BunnyStorageService.cpp
  Publishing/BunnyStorageService+Publish.cpp Publishing/BunnyStorageNames.h)
