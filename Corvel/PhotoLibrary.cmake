# The hub's photo library: its folders from the settings, its index and rescans.
list(APPEND SERVICES_SOURCES
  Services/PhotoLibraryJobs.h Services/PhotoLibraryJobs.cpp
  Services/PhotoFolderWatch.h Services/PhotoFolderWatch.cpp
)
list(APPEND SERVICES_LIBRARIES CorvelRender)
