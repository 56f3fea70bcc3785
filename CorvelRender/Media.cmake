# The media layer, the one user of FFmpeg: the owners of its objects, files
# opened and probed, pictures decoded in order (the films' clips, the editors'
# player) and sound decoded and resampled, pictures to and from Qt images with
# each picture's own colours (HDR tone-mapped), the x264 film writer, the
# joining of clips and a film's sound track, and the library's video exports.
list(APPEND RENDER_SOURCES
  Media/MediaHandles.h
  Media/FFmpegLibrary.h Media/FFmpegLibrary.cpp
  Media/FFmpeg.h Media/FFmpeg.cpp
  Media/FramePictures.h Media/FramePictures.cpp
  Media/VideoProbe.h Media/VideoProbe.cpp
  Media/AudioStreamDecoder.h Media/AudioStreamDecoder.cpp
  Media/VideoAudioDecoder.h Media/VideoAudioDecoder.cpp
  Media/VideoFrameDecoder.h Media/VideoFrameDecoder.cpp
  Media/VideoClipReader.h Media/VideoClipReader.cpp
  Media/VideoWriter.h Media/VideoWriter.cpp
  Media/MediaMux.h Media/MediaMux.cpp
  Media/VideoTranscoder.h Media/VideoTranscoder.cpp
)
# FFmpeg's headers only: its libraries are opened at first use (FFmpegLibrary).
find_package(PkgConfig REQUIRED)
pkg_check_modules(MEDIA_FFMPEG REQUIRED IMPORTED_TARGET GLOBAL
  libavformat libavcodec libavutil libswscale libswresample)
list(APPEND RENDER_INCLUDES ${MEDIA_FFMPEG_INCLUDE_DIRS})
