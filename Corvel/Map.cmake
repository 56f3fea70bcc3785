list(APPEND APP_SOURCES
  Map/SlideOverInspector.h Map/SlideOverInspector.cpp
  Map/StageTracks.h Map/StageTracks.cpp
  Map/MapOverviewModel.h Map/MapOverviewModel.cpp
  Map/MapOverviewView.h Map/MapOverviewView.cpp
  Map/StageColoredMap.h Map/StageColoredMap.cpp
  Map/MapModeScreen.h Map/MapModeScreen.cpp
)
# The map screens and the map widget sit below the settings panes and never
# include them (CI configures afresh, so this holds for every change).
file(GLOB MAP_LAYER_FILES ${CMAKE_CURRENT_SOURCE_DIR}/Map/*.h ${CMAKE_CURRENT_SOURCE_DIR}/Map/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MapWidget/*.h ${CMAKE_CURRENT_SOURCE_DIR}/MapWidget/*.cpp)
foreach(file ${MAP_LAYER_FILES})
  file(STRINGS ${file} upward REGEX "#include \"Corvel/Settings/")
  if(upward)
    message(FATAL_ERROR "${file} includes the settings panes: ${upward}")
  endif()
endforeach()
