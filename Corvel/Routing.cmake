list(APPEND SERVICES_SOURCES
  Routing/ConnectorRouter.h Routing/ConnectorRouter.cpp
)
