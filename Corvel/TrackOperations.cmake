# The track-operation sheets of the activity screen (the main window's merge
# command uses them too): a model without widgets per sheet, their thin views
# and preview map.
list(APPEND APP_SOURCES
  TrackOperations/TrackOperationModel.h TrackOperations/TrackOperationModel.cpp
  TrackOperations/SplitTrackModel.h TrackOperations/SplitTrackModel.cpp
  TrackOperations/SimplifyTrackModel.h TrackOperations/SimplifyTrackModel.cpp
  TrackOperations/CleanTrackModel.h TrackOperations/CleanTrackModel.cpp
  TrackOperations/MergeTracksModel.h TrackOperations/MergeTracksModel.cpp
)
list(APPEND APP_SOURCES
  TrackOperations/TrackOperationMap.h TrackOperations/TrackOperationMap.cpp
  TrackOperations/TrackOperationSheet.h TrackOperations/TrackOperationSheet.cpp
  TrackOperations/TrackOperationSheets.h TrackOperations/TrackOperationSheets.cpp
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
