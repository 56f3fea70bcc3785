# Route editing without widgets: the route editing model with its undo steps,
# routing passes, autosave and naming, and place search.
find_package(Qt6 REQUIRED COMPONENTS Network)
find_package(QCoro6 REQUIRED COMPONENTS Network)
list(APPEND APP_SOURCES
  Routing/RouteEditingModel.h Routing/RouteEditingModel.cpp
  Routing/RouteEditingModel+Routing.cpp Routing/RouteEditingModel+Saving.cpp Routing/RouteEditingModel+Naming.cpp
  Routing/PlaceSearchService.h
  Routing/PhotonPlaceSearch.h Routing/PhotonPlaceSearch.cpp
  Routing/PlaceSearchModel.h Routing/PlaceSearchModel.cpp
)
list(APPEND APP_LIBRARIES Qt6::Network QCoro6::Network)
