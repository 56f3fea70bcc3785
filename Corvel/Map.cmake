list(APPEND APP_SOURCES
  Map/SlideOverInspector.h Map/SlideOverInspector.cpp
  Map/StageTracks.h Map/StageTracks.cpp
  Map/TrackMapView.h Map/TrackMapView.cpp
  Map/MapControls.h Map/MapControls.cpp
  Map/MarkerGlyphs.h Map/MarkerGlyphs.cpp
  Map/MapOverviewModel.h Map/MapOverviewModel.cpp
  Map/MapOverviewView.h Map/MapOverviewView.cpp
  Map/StageColoredMap.h Map/StageColoredMap.cpp
)
# The markers' glyphs (see Style.cmake).
list(APPEND APP_ICON_FILES
  map.symbols
  filled/map-pin.svg
  filled/flag.svg
  filled/flag-2.svg
  filled/flag-3.svg
  outline/buildings.svg
  outline/road.svg
  outline/mountain.svg
  outline/route.svg
)
# The map screens sit below the settings panes and never include them (CI
# configures afresh, so this holds for every change).
file(GLOB MAP_LAYER_FILES ${CMAKE_CURRENT_SOURCE_DIR}/Map/*.h ${CMAKE_CURRENT_SOURCE_DIR}/Map/*.cpp)
foreach(file ${MAP_LAYER_FILES})
  file(STRINGS ${file} upward REGEX "#include \"Corvel/Settings/")
  if(upward)
    message(FATAL_ERROR "${file} includes the settings panes: ${upward}")
  endif()
endforeach()
