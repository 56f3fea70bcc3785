# The route screen: its model without widgets, the stage writer, the pure
# derivations, and one thin view per section.
list(APPEND APP_SOURCES
  Route/ParcoursMath.h Route/ParcoursMath.cpp
  Route/StageWriter.h Route/StageWriter.cpp
  Route/ParcoursDetailModel.h Route/ParcoursDetailModel.cpp
  Route/ParcoursSection.h Route/ParcoursSection.cpp
  Route/ParcoursHeaderView.h Route/ParcoursHeaderView.cpp
  Route/ParcoursInfoNotesViews.h Route/ParcoursInfoNotesViews.cpp
  Route/ParcoursAlerts.h Route/ParcoursAlerts.cpp
  Route/RouteSplitSheet.h Route/RouteSplitSheet.cpp
  Route/ParcoursDetailView.h Route/ParcoursDetailView.cpp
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
  outline/calendar.svg
  outline/plus.svg
  outline/wand.svg
  filled/flag.svg
)
