qt6_add_resources(SETTINGS_RESOURCES ${CMAKE_CURRENT_SOURCE_DIR}/Settings/Settings.qrc)
list(APPEND APP_SOURCES
  Settings/PaneText.h Settings/PaneText.cpp
  Settings/SettingsWatch.h Settings/SettingsWatch.cpp
  Settings/MapLayerChoice.h Settings/MapLayerChoice.cpp
  Settings/AboutView.h Settings/AboutView.cpp
  Settings/GeneralPreferencesView.h Settings/GeneralPreferencesView.cpp
  Settings/OrganizationPreferencesModel.h Settings/OrganizationPreferencesModel.cpp
  Settings/OrganizationPreferencesView.h Settings/OrganizationPreferencesView.cpp
  Settings/RoutingPreferencesView.h Settings/RoutingPreferencesView.cpp
  Settings/MaintenanceView.h Settings/MaintenanceView.cpp
  Settings/StravaPreferencesView.h Settings/StravaPreferencesView.cpp
  Settings/PreferencesView.h Settings/PreferencesView.cpp
  ${SETTINGS_RESOURCES}
)
