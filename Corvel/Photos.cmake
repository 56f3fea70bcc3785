# The activity's photos and videos: the photos section and its grid, the
# picker over the photo library, the position sheet and its model, and the one
# maker of the edit sheets and their model, over the activity's media state.
list(APPEND APP_SOURCES
  Photos/PhotoCellPictures.h Photos/PhotoCellPictures.cpp
  Photos/PhotoThumbnailGrid.h Photos/PhotoThumbnailGrid.cpp Photos/PhotoThumbnailGrid+Loads.cpp
  Photos/ActivityPhotosSection.h Photos/ActivityPhotosSection.cpp
  Photos/MediaPickerDialog.h Photos/MediaPickerDialog.cpp
  Photos/MediaPositionEditorModel.h Photos/MediaPositionEditorModel.cpp
  Photos/MediaPositionEditor.h Photos/MediaPositionEditor.cpp
  Photos/MediaEditSheets.h Photos/MediaEditSheets.cpp
  Photos/MediaEditModel.h Photos/MediaEditModel.cpp
  Photos/ActivityMediaSheets.h Photos/ActivityMediaSheets.cpp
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
