# The track film: records, formats and templates, sampling, frame drawing,
# the FFmpeg writer, clip reader and sound, the inserts and the exporter.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FILM_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale libswresample)
set(CMAKE_AUTORCC ON)
list(APPEND VIDEO_SOURCES
  Film/FilmFormats.h Film/FilmFormats.cpp
  Film/VideoLayout.h Film/VideoLayout.cpp
  Film/VideoTemplate.h Film/VideoTemplate.cpp
  Film/FilmSettings.h Film/FilmSettings.cpp
  Film/TrackVideoRecords.h Film/TrackVideoRecords.cpp
  Film/FilmSampling.h Film/FilmSampling.cpp
  Film/FilmText.h Film/FilmText.cpp
  Film/FilmLayouts.h Film/FilmLayouts.cpp
  Film/FilmDrawing.h Film/FilmDrawing.cpp
  Film/FilmPreparation.h Film/FilmPreparation.cpp
  Film/FFmpegText.h Film/FFmpegText.cpp
  Film/VideoWriter.h Film/VideoWriter.cpp
  Film/FilmDestination.h Film/FilmDestination.cpp
  Film/VideoClipReader.h Film/VideoClipReader.cpp
  Film/FilmAudio.h Film/FilmAudio.cpp
  Film/FilmFrame.h Film/FilmFrame.cpp
  Film/FramePipeline.h Film/FramePipeline.cpp
  Film/FilmInserts.h Film/FilmInserts.cpp
  Film/TrackVideoExporter.h Film/TrackVideoExporter.cpp
  Film/RaidVideoExporter.h Film/RaidVideoExporter.cpp Film/RaidCards.cpp
  Film/fonts/film.qrc
)
# CorvelRender: the one conversion between FFmpeg's pictures and Qt's (Media/FramePictures).
list(APPEND VIDEO_LIBRARIES CorvelMapView CorvelCharts CorvelRender PkgConfig::FILM_FFMPEG)
