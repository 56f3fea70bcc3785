list(APPEND APP_SOURCES
  Routing/ConnectorRouter.h Routing/ConnectorRouter.cpp
)
