# The activity's photos and videos: the media state without widgets, the
# photos section and its grid, the picker over the photo library, the
# position sheet and its model, and the one maker of the edit sheets.
list(APPEND APP_SOURCES
  Activity/ActivityMediaState.h Activity/ActivityMediaState.cpp Activity/ActivityMediaState+Screen.cpp
  Activity/PhotoCellPictures.h Activity/PhotoCellPictures.cpp
  Activity/PhotoThumbnailGrid.h Activity/PhotoThumbnailGrid.cpp
  Activity/ActivityPhotosSection.h Activity/ActivityPhotosSection.cpp
  Activity/MediaPickerDialog.h Activity/MediaPickerDialog.cpp
  Activity/MediaPositionEditorModel.h Activity/MediaPositionEditorModel.cpp
  Activity/MediaPositionEditor.h Activity/MediaPositionEditor.cpp
  Activity/MediaEditSheets.h Activity/MediaEditSheets.cpp
  Activity/ActivityMediaSheets.h Activity/ActivityMediaSheets.cpp
)
list(APPEND APP_ICON_FILES
  media.symbols
  outline/photo.svg
  outline/plus.svg
  outline/paperclip.svg
  outline/heart.svg
  filled/player-play.svg
  outline/location.svg
  outline/pencil.svg
  filled/alert-triangle.svg
  filled/map-pin.svg
  outline/map-pin-off.svg
  filled/heart.svg
  outline/clock.svg
  outline/mountain.svg
  outline/map.svg
)
list(APPEND APP_LIBRARIES CorvelRender)
