# The composition root: the application object, what main() plugs into its
# window registry, the main window's content and the library's installation.
list(APPEND APP_SOURCES
  App/CorvelApp.h App/CorvelApp.cpp
  App/ContentView.h App/ContentView.cpp
  App/ExportProgressLabel.h App/ExportProgressLabel.cpp
  App/LibraryWindow.h App/LibraryWindow.cpp
  App/Startup.h App/Startup.cpp
  App/StartupGuards.h App/StartupGuards.cpp
  App/SingleInstance.h App/SingleInstance.cpp
)
# The activity window: the activity screen's sections with the film, the
# photos and the track operations on its model; the main window's merge command.
list(APPEND APP_SOURCES
  App/ActivityDetailView.h App/ActivityDetailView.cpp
  App/ActivityScreen.h App/ActivityScreen.cpp
  App/MergeCommand.h App/MergeCommand.cpp
)
