# FFmpeg pictures to and from Qt images, with the room swscale writes past a
# line and each picture's own colours: the films, the library and the editors share it.
list(APPEND RENDER_SOURCES Media/FramePictures.h Media/FramePictures.cpp)
find_package(PkgConfig REQUIRED)
pkg_check_modules(MEDIA_FFMPEG REQUIRED IMPORTED_TARGET GLOBAL libavutil libswscale)
list(APPEND RENDER_LIBRARIES PkgConfig::MEDIA_FFMPEG)
