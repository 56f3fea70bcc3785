# The activity's film: its controller (settings, templates, stored layout,
# the film made off the main thread), the media it inserts, the options
# sheet, the layout editor and the screen's sheet and progress.
list(APPEND APP_SOURCES
  Activity/ActivityFilmTexts.h Activity/ActivityFilmTexts.cpp
  Activity/FilmMediaCollection.h Activity/FilmMediaCollection.cpp
  Activity/ActivityFilmController.h Activity/ActivityFilmController.cpp
  Activity/VideoLayoutEditor.h Activity/VideoLayoutEditor.cpp
  Activity/FilmOptionsSheet.h Activity/FilmOptionsSheet.cpp
  Activity/FilmTemplateChoice.h Activity/FilmTemplateChoice.cpp
  Activity/ActivityFilmSheet.h Activity/ActivityFilmSheet.cpp
  Activity/ActivityFilmPublishedRow.h Activity/ActivityFilmPublishedRow.cpp
)
list(APPEND APP_ICON_FILES
  film.symbols
  outline/copy.svg
  outline/dots-circle-horizontal.svg
  outline/photo.svg
  outline/chart-line.svg
  outline/arrow-down-right.svg
)
# The saved film is shown in the file manager over the session bus.
find_package(Qt6 REQUIRED COMPONENTS DBus)
list(APPEND APP_LIBRARIES CorvelVideo Qt6::DBus)
