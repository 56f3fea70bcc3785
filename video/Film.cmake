# The track film: records, formats and templates, sampling, frame drawing,
# the sound, the inserts and the exporter; the writer and the clip reader are
# the media layer's (CorvelRender/Media).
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
  Film/FilmDestination.h Film/FilmDestination.cpp
  Film/FilmAudio.h Film/FilmAudio.cpp
  Film/FilmFrame.h Film/FilmFrame.cpp
  Film/FramePipeline.h Film/FramePipeline.cpp
  Film/FilmInserts.h Film/FilmInserts.cpp
  Film/TrackVideoExporter.h Film/TrackVideoExporter.cpp
  Film/RaidVideoExporter.h Film/RaidVideoExporter.cpp Film/RaidCards.cpp
  Film/fonts/film.qrc
)
# CorvelRender: the media layer (Media/), FFmpeg's one user.
list(APPEND VIDEO_LIBRARIES CorvelMapView CorvelCharts CorvelRender)
