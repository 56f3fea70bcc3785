# The track-operation sheets of the activity screen and the main window's merge
# command: a model without widgets per sheet, their thin views and preview map.
list(APPEND APP_SOURCES
  Activity/TrackOperationModel.h Activity/TrackOperationModel.cpp
  Activity/SplitTrackModel.h Activity/SplitTrackModel.cpp
  Activity/SimplifyTrackModel.h Activity/SimplifyTrackModel.cpp
  Activity/CleanTrackModel.h Activity/CleanTrackModel.cpp
  Activity/MergeTracksModel.h Activity/MergeTracksModel.cpp
)
