# Route editing without Qt: the editor's geometry and commands, the geodesic
# distances, the OpenStreetMap naming requests and the place-search requests.
list(APPEND ROUTING_SOURCES
  GeodesicDistance.h GeodesicDistance.cpp
  RouteGeometry.h RouteGeometry.cpp
  RouteEdits.h RouteEdits.cpp
  OSMNaming.h OSMNaming.cpp
  PlaceSearchRequests.h PlaceSearchRequests.cpp
)
# WGS84 geodesics (Debian libgeographiclib-dev).
pkg_check_modules(GEOGRAPHICLIB REQUIRED IMPORTED_TARGET GLOBAL geographiclib)
list(APPEND ROUTING_LIBRARIES PkgConfig::GEOGRAPHICLIB)
