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
