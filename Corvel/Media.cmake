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
  Media/SoundOutput.h Media/SoundOutput.cpp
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
# The player decodes through the media layer (CorvelRender/Media) and plays
# the sound through Qt Multimedia's audio output, which is the corvel-sound
# module's alone: loaded when the first player is made, it keeps Qt
# Multimedia and the sound libraries it brings out of the program's start.
find_package(Qt6 REQUIRED COMPONENTS Multimedia)
add_library(corvel-sound MODULE Media/QtSoundOutput.cpp)
target_include_directories(corvel-sound PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(corvel-sound PRIVATE Qt6::Core Qt6::Multimedia)
set_target_properties(corvel-sound PROPERTIES CXX_VISIBILITY_PRESET hidden AUTOMOC OFF)
corvel_target_settings(corvel-sound)
# Found from the program's folder where it is installed, else in the build tree.
include(GNUInstallDirs)
install(TARGETS corvel-sound LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/corvel)
file(RELATIVE_PATH sound_module_folder "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}/corvel")
set_source_files_properties(Media/SoundOutput.cpp PROPERTIES COMPILE_DEFINITIONS
  "CORVEL_SOUND_MODULE_FROM_PROGRAM=\"${sound_module_folder}/$<TARGET_FILE_NAME:corvel-sound>\";\
CORVEL_SOUND_MODULE_BUILT=\"$<TARGET_FILE:corvel-sound>\"")
list(APPEND APP_MODULES corvel-sound)
