# The composition root: the application object, what main() plugs into its
# window registry, the main window's content and the library's installation.
list(APPEND APP_SOURCES
  App/CorvelApp.h App/CorvelApp.cpp
  App/ContentView.h App/ContentView.cpp
  App/ContentColumns.h App/ContentColumns.cpp
  App/ExportProgressLabel.h App/ExportProgressLabel.cpp
  App/LibraryWindow.h App/LibraryWindow.cpp
  App/Startup.h App/Startup.cpp
  App/StartupGuards.h App/StartupGuards.cpp
  App/SingleInstance.h App/SingleInstance.cpp
)
# The main window's merge command.
list(APPEND APP_SOURCES
  App/MergeCommand.h App/MergeCommand.cpp
)
