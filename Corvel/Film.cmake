# The films: the activity's controller (settings, templates, stored layout,
# the film made off the main thread), the run both film controllers share, the
# media a film inserts, the options sheet, the layout editor and the screen's
# sheet and progress.
list(APPEND APP_SOURCES
  Film/ActivityFilmTexts.h Film/ActivityFilmTexts.cpp
  Film/FilmMediaCollection.h Film/FilmMediaCollection.cpp
  Film/FilmJob.h Film/FilmJob.cpp
  Film/FilmKind.h Film/FilmRun.h Film/FilmPublication.h Film/FilmSource.h
  Film/FilmController.h Film/FilmController.cpp
  Film/ActivityFilmSource.h Film/ActivityFilmSource.cpp Film/ActivityFilmSource+Templates.cpp
  Film/VideoLayoutEditor.h Film/VideoLayoutEditor.cpp
  Film/FilmOptionsSheet.h Film/FilmOptionsSheet.cpp
  Film/FilmTemplateChoice.h Film/FilmTemplateChoice.cpp
  Film/ActivityFilmSheet.h Film/ActivityFilmSheet.cpp
  Film/ActivityFilmPublishedRow.h Film/ActivityFilmPublishedRow.cpp
)
list(APPEND APP_ICON_FILES
  film.symbols
  outline/copy.svg
  outline/dots-circle-horizontal.svg
  outline/photo.svg
  outline/chart-line.svg
  outline/arrow-down-right.svg
)
list(APPEND APP_LIBRARIES CorvelVideo)
