list(APPEND APP_SOURCES
  Services/AppServices+Rerouting.cpp
  Services/AppServices+Elevation.cpp
)
