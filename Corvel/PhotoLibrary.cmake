# The hub's photo library: its folders from the settings, its index and rescans.
list(APPEND SERVICES_SOURCES
  Services/PhotoLibraryJobs.h Services/PhotoLibraryJobs.cpp
)
list(APPEND SERVICES_LIBRARIES CorvelRender)
