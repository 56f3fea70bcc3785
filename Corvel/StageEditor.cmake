# The stage editor: its models without widgets (the stage, its off-track
# arrival, its settings) and its thin views, shown in the stage window and in
# the route screen's stage inspector.
list(APPEND APP_SOURCES
  Route/StageEditorModel.h Route/StageEditorModel.cpp
  Route/StageEditorArrivalModel.h Route/StageEditorArrivalModel.cpp
  Route/StageEditorSettingsModel.h Route/StageEditorSettingsModel.cpp
  Route/StageEditorChart.h Route/StageEditorChart.cpp
  Route/StageEditorSections.h Route/StageEditorSections.cpp
  Route/StageEditorView.h Route/StageEditorView.cpp
  Route/StageEditorScreen.h Route/StageEditorScreen.cpp
)
list(APPEND APP_ICON_FILES
  stageeditor.symbols
  outline/flag-off.svg
  outline/map-pin.svg
  outline/arrow-up-right.svg
)
