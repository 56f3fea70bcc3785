# The media editors of the activity screen: the photo crop editor and the
# video editor (crop frame, trim bar, looping player over the media layer's
# decoders), each a model without widgets and a thin sheet.
list(APPEND APP_SOURCES
  Media/CropRatio.h Media/CropRatio.cpp
  Media/CropFrame.h Media/CropFrame.cpp
  Media/CropRectView.h Media/CropRectView.cpp
  Media/CropRatioPicker.h Media/CropRatioPicker.cpp
  Media/PhotoCropModel.h Media/PhotoCropModel.cpp
  Media/PhotoCropEditor.h Media/PhotoCropEditor.cpp
  Media/TrimBarModel.h Media/TrimBarModel.cpp
  Media/TrimBar.h Media/TrimBar.cpp
  Media/VideoPlayer.h Media/VideoPlayer.cpp
  Media/VideoPlayerModel.h Media/VideoPlayerModel.cpp
  Media/VideoPlayerSurface.h Media/VideoPlayerSurface.cpp
  Media/VideoEditorModel.h Media/VideoEditorModel.cpp
  Media/VideoEditor.h Media/VideoEditor.cpp
)
list(APPEND APP_ICON_FILES
  media.symbols
  filled/player-play.svg
  filled/player-pause.svg
)
# The player decodes through the media layer (CorvelRender/Media) and plays the sound through Qt Multimedia's audio output.
# Only the player's own file compiles against Qt Multimedia: the library
# links it, and every other file of the application keeps its flags.
find_package(Qt6 REQUIRED COMPONENTS Multimedia)
list(APPEND APP_LIBRARIES $<LINK_ONLY:Qt6::Multimedia>)
get_target_property(media_multimedia_includes Qt6::Multimedia INTERFACE_INCLUDE_DIRECTORIES)
list(FILTER media_multimedia_includes INCLUDE REGEX "QtMultimedia$")
set_source_files_properties(Media/VideoPlayer.cpp PROPERTIES
  INCLUDE_DIRECTORIES "${media_multimedia_includes}"
  COMPILE_DEFINITIONS QT_MULTIMEDIA_LIB)
