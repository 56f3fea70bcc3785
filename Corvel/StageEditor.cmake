# The stage editor: its model without widgets and its thin views, shown in the
# stage window and in the route screen's stage inspector.
list(APPEND APP_SOURCES
  Route/StageEditorModel.h Route/StageEditorModel.cpp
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
