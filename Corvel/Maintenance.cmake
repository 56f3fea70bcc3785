list(APPEND APP_SOURCES
  Services/AppServices+Maintenance.cpp
)
