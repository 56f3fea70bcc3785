# Route editing without widgets: the route editing model with its undo steps,
# routing passes, autosave and naming, and place search.
find_package(Qt6 REQUIRED COMPONENTS Network)
find_package(QCoro6 REQUIRED COMPONENTS Network)
list(APPEND APP_SOURCES
  RouteEditing/RouteEditingModel.h RouteEditing/RouteEditingModel.cpp
  RouteEditing/RouteEditingModel+Routing.cpp RouteEditing/RouteEditingModel+Saving.cpp RouteEditing/RouteEditingModel+Naming.cpp
  RouteEditing/PlaceSearchService.h
  RouteEditing/PhotonPlaceSearch.h RouteEditing/PhotonPlaceSearch.cpp
  RouteEditing/PlaceSearchModel.h RouteEditing/PlaceSearchModel.cpp
)
list(APPEND APP_LIBRARIES Qt6::Network QCoro6::Network)
