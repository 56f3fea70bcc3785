# The route screen: its model and its section models without widgets, the stage writer, the pure
# derivations, and one thin view per section.
list(APPEND APP_SOURCES
  Route/RouteMath.h Route/RouteMath.cpp
  Route/StageWrites.h Route/StageWrites.cpp
  Route/RouteDetailModel.h Route/RouteDetailModel.cpp
  Route/RouteHeaderModel.h Route/RouteHeaderModel.cpp
  Route/RouteStagesModel.h Route/RouteStagesModel.cpp
  Route/RouteProfileModel.h Route/RouteProfileModel.cpp
  Route/RouteLayoutModel.h Route/RouteLayoutModel.cpp
  Route/RouteCalendarModel.h Route/RouteCalendarModel.cpp
  Route/RouteCommandsModel.h Route/RouteCommandsModel.cpp
  Route/RouteWebPageSheet.h Route/RouteWebPageSheet.cpp
  Route/RouteSection.h Route/RouteSection.cpp
  Route/RouteHeaderView.h Route/RouteHeaderView.cpp
  Route/RouteInfoNotesViews.h Route/RouteInfoNotesViews.cpp
  Route/RouteAlerts.h Route/RouteAlerts.cpp
  Route/RouteSplitSheet.h Route/RouteSplitSheet.cpp
  Route/RouteDetailView.h Route/RouteDetailView.cpp
  Route/RouteScreen.h Route/RouteScreen.cpp
)
list(APPEND APP_ICON_FILES
  route.symbols
  outline/calendar-plus.svg
  outline/calendar-minus.svg
  outline/photo-plus.svg
  outline/notes.svg
  filled/dots-circle-horizontal.svg
  filled/pencil.svg
  outline/world.svg
  outline/info-circle.svg
  outline/chevron-right.svg
  outline/calendar.svg
  outline/ruler.svg
  outline/arrow-up-right.svg
  filled/flag.svg
)
# The Profil and itinerary sections: the elevation plot, the stage
# information, the dating row and the stage actions.
list(APPEND APP_SOURCES
  Route/RouteElevationPlotModel.h Route/RouteElevationPlotModel.cpp
  Route/RouteElevationPlot.h Route/RouteElevationPlot.cpp
  Route/StageInfo.h Route/StageInfo.cpp
  Route/StageInfoViews.h Route/StageInfoViews.cpp
  Route/RouteProfileSections.h Route/RouteProfileSections.cpp
)
list(APPEND APP_ICON_FILES
  route-plot.symbols
  outline/zoom-in.svg
  outline/zoom-out.svg
  outline/chevron-left.svg
  outline/arrows-horizontal.svg
  outline/chart-line.svg
  outline/plus.svg
  outline/wand.svg
)
# The route map section: its models (the map, the place search, the editing
# bar) and rules without widgets, its views.
list(APPEND APP_SOURCES
  Route/RouteMapRules.h Route/RouteMapRules.cpp
  Route/RouteMapSearchModel.h Route/RouteMapSearchModel.cpp
  Route/RouteMapBarModel.h Route/RouteMapBarModel.cpp
  Route/RouteMapModel.h Route/RouteMapModel.cpp
)
list(APPEND APP_ICON_FILES
  routemap.symbols
  outline/pointer.svg
  outline/repeat.svg
  outline/lock-open.svg
  outline/lock.svg
  outline/arrow-back-up.svg
  outline/arrow-forward-up.svg
  outline/direction-sign.svg
  outline/arrows-maximize.svg
  outline/arrows-minimize.svg
  outline/check.svg
  filled/circle-check.svg
  outline/search.svg
  filled/circle-x.svg
  filled/map-pin.svg
  outline/hand-click.svg
  filled/alert-triangle.svg
  outline/eye.svg
  outline/eye-off.svg
  outline/map.svg
  outline/route.svg
)
list(APPEND APP_SOURCES
  Route/RouteMapSearchField.h Route/RouteMapSearchField.cpp
  Route/RouteMapToolbar.h Route/RouteMapToolbar.cpp
  Route/RouteMapSection.h Route/RouteMapSection.cpp
)
list(APPEND APP_SOURCES Route/RouteFullscreenMap.h Route/RouteFullscreenMap.cpp)
# The route screen's itinerary lists: the outline of a locked route, the
# waypoint list of an editable one with its badges and type menu, and the
# operations on stored points of interest and stage lookups they share.
list(APPEND APP_SOURCES
  Route/RouteOutline.h Route/RouteOutline.cpp
  Route/RoutePoi.h Route/RoutePoi.cpp
  Route/RouteOutlineModel.h Route/RouteOutlineModel.cpp
  Route/RouteOutlineView.h Route/RouteOutlineView.cpp
  Route/WaypointBadge.h Route/WaypointBadge.cpp
  Route/WaypointListModel.h Route/WaypointListModel.cpp
  Route/WaypointListView.h Route/WaypointListView.cpp
)
list(APPEND APP_ICON_FILES
  route-itinerary.symbols
  filled/map-pin.svg
  filled/flag.svg
  filled/flag-2.svg
  filled/flag-3.svg
  outline/trash.svg
  outline/chevron-right.svg
  outline/route.svg
)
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
