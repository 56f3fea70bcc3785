# The stage editor: its model without widgets and its thin views, shown in the
# stage window and in the route screen's stage inspector.
list(APPEND APP_SOURCES
  Route/StageEditorModel.h Route/StageEditorModel.cpp
)
