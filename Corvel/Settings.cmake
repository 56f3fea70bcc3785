qt6_add_resources(SETTINGS_RESOURCES ${CMAKE_CURRENT_SOURCE_DIR}/Settings/Settings.qrc)
list(APPEND APP_SOURCES
  Settings/PaneText.h Settings/PaneText.cpp
  Settings/AboutView.h Settings/AboutView.cpp
  Settings/GeneralPreferencesView.h Settings/GeneralPreferencesView.cpp
  Settings/PublicationsLeftSection.h Settings/PublicationsLeftSection.cpp
  Settings/PhotoLibraryRow.h Settings/PhotoLibraryRow.cpp
  Settings/OrganizationPreferencesModel.h Settings/OrganizationPreferencesModel.cpp
  Settings/OrganizationPreferencesView.h Settings/OrganizationPreferencesView.cpp
  Settings/RoutingPreferencesView.h Settings/RoutingPreferencesView.cpp
  Settings/MaintenanceModel.h Settings/MaintenanceModel.cpp
  Settings/MaintenanceView.h Settings/MaintenanceView.cpp
  Settings/StravaPreferencesModel.h Settings/StravaPreferencesModel.cpp
  Settings/StravaPreferencesView.h Settings/StravaPreferencesView.cpp
  Settings/PreferencesView.h Settings/PreferencesView.cpp
  ${SETTINGS_RESOURCES}
)
# The settings panes' icons (see Style/Icons.h).
list(APPEND APP_ICON_FILES
  settings.symbols
  outline/map.svg outline/settings.svg outline/route.svg outline/tool.svg outline/refresh.svg
  outline/info-circle.svg outline/help-circle.svg filled/alert-triangle.svg outline/map-pin.svg
  outline/rotate-clockwise-2.svg outline/rotate-clockwise.svg outline/trash.svg filled/circle-check.svg
  outline/circle-arrow-down.svg outline/folder.svg outline/share.svg
)
