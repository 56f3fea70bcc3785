# The track-operation sheets of the activity screen and the main window's merge
# command: a model without widgets per sheet, their thin views and preview map.
list(APPEND APP_SOURCES
  Activity/TrackOperationModel.h Activity/TrackOperationModel.cpp
  Activity/SplitTrackModel.h Activity/SplitTrackModel.cpp
  Activity/SimplifyTrackModel.h Activity/SimplifyTrackModel.cpp
  Activity/CleanTrackModel.h Activity/CleanTrackModel.cpp
  Activity/MergeTracksModel.h Activity/MergeTracksModel.cpp
)
list(APPEND APP_SOURCES
  Activity/TrackOperationMap.h Activity/TrackOperationMap.cpp
  Activity/TrackOperationSheet.h Activity/TrackOperationSheet.cpp
  Activity/TrackOperationSheets.h Activity/TrackOperationSheets.cpp
  App/MergeCommand.h App/MergeCommand.cpp
)
list(APPEND APP_ICON_FILES
  trackoperations.symbols
  outline/scissors.svg
  outline/scribble.svg
  outline/arrow-merge.svg
  outline/arrows-exchange.svg
  outline/chevron-up.svg
  outline/chevron-down.svg
  filled/sparkles.svg
)
