list(APPEND APP_SOURCES
  Shell/AppInfo.h Shell/AppInfo.cpp
  Shell/AppLinks.h Shell/AppLinks.cpp
  Shell/AppNavigationModel.h Shell/AppNavigationModel.cpp
  Shell/AppNotifications.h Shell/AppNotifications.cpp
  Shell/WindowListModel.h
  Shell/WindowModel.h Shell/WindowModel.cpp
  Shell/UndoKeys.h Shell/UndoKeys.cpp
  Shell/LibrarySteps.h Shell/LibrarySteps.cpp
  Shell/SavePanel.h Shell/SavePanel.cpp
  Shell/FileManager.h Shell/FileManager.cpp
  Shell/PageFolderPrompts.h Shell/PageFolderPrompts.cpp
  Shell/Publication.h Shell/Publication.cpp
  Shell/PublicationTakeDown.h Shell/PublicationTakeDown.cpp
  Shell/PageExport.h Shell/PageExport.cpp
  Shell/PublicationUploadSheet.h Shell/PublicationUploadSheet.cpp
  Shell/WebAddress.h Shell/WebAddress.cpp
  Shell/WebPublishedCard.h Shell/WebPublishedCard.cpp
  Shell/CoverPictureView.h Shell/CoverPictureView.cpp
  Shell/OpenPanel.h Shell/OpenPanel.cpp
  Shell/StravaExportDialog.h Shell/StravaExportDialog.cpp
  Shell/ImportCommands.h Shell/ImportCommands.cpp
  Shell/GpxExport.h Shell/GpxExport.cpp
  Shell/ShareDialog.h Shell/ShareDialog.cpp
  Shell/UpdateGate.h Shell/UpdateGate.cpp
  Shell/UpdateScreens.h Shell/UpdateScreens.cpp
  Shell/VersionBadge.h Shell/VersionBadge.cpp
  Shell/StageWindowRef.h Shell/StageWindowRef.cpp
  Shell/GatedWindow.h Shell/GatedWindow.cpp
  Shell/MainWindow.h Shell/MainWindow.cpp
  Shell/WindowPlacement.h Shell/WindowPlacement.cpp
  Shell/ItemScreen.h
  Shell/ModeScreen.h
  Shell/ItemWindows.h Shell/ItemWindows.cpp
  Shell/WindowRegistry.h Shell/WindowRegistry.cpp
  Shell/AppMenuCommands.h Shell/AppMenuCommands.cpp
  Shell/SoftwareUpdater.h Shell/SoftwareUpdater.cpp
)
# A saved file is shown in the file manager over the session bus.
find_package(Qt6 REQUIRED COMPONENTS DBus)
list(APPEND APP_LIBRARIES Qt6::DBus)
