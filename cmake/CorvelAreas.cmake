# Includes every <Area>.cmake beside the calling CMakeLists.txt, so that a new
# area adds its list file without editing the caller's list of areas. A macro:
# the area files append to the caller's variables.
macro(corvel_include_area_files)
  file(GLOB corvel_area_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  foreach(corvel_area_file IN LISTS corvel_area_files)
    include(${corvel_area_file})
  endforeach()
endmacro()
