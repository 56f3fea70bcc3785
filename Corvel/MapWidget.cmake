# The reusable map widget that every screen with a map embeds: the track map,
# its controls, the wheel rule of a map inside a scrolling page and the
# markers' glyphs.
list(APPEND APP_SOURCES
  MapWidget/TrackMapView.h MapWidget/TrackMapView.cpp MapWidget/TrackMapView+Tiles.cpp
  MapWidget/TrackMapView+Scene.cpp MapWidget/TrackMapView+Markers.cpp MapWidget/TrackMapView+Focus.cpp
  MapWidget/TrackMapView+Input.cpp MapWidget/ScreenPoints.h
  MapWidget/MapControls.h MapWidget/MapControls.cpp
  MapWidget/MarkerGlyphs.h MapWidget/MarkerGlyphs.cpp
  MapWidget/MapTileStatus.h MapWidget/MapTileStatus.cpp
  MapWidget/MapWheelGuard.h MapWidget/MapWheelGuard.cpp
)
# The markers' glyphs (see Style.cmake).
list(APPEND APP_ICON_FILES
  map.symbols
  filled/map-pin.svg
  filled/flag.svg
  filled/flag-2.svg
  filled/flag-3.svg
  outline/buildings.svg
  outline/road.svg
  outline/mountain.svg
  outline/route.svg
)
