list(APPEND APP_SOURCES
  Map/SlideOverInspector.h Map/SlideOverInspector.cpp
  Map/StageTracks.h Map/StageTracks.cpp
  Map/MapOverviewModel.h Map/MapOverviewModel.cpp
  Map/MapOverviewView.h Map/MapOverviewView.cpp
  Map/StagedRouteMapModel.h Map/StagedRouteMapModel.cpp
  Map/StageColoredMap.h Map/StageColoredMap.cpp
  Map/MapModeModel.h Map/MapModeModel.cpp
  Map/MapModeScreen.h Map/MapModeScreen.cpp
)
