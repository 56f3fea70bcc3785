list(APPEND ROUTING_SOURCES
  Coordinate.h
  RoutingProvider.h RoutingProvider.cpp
  ConnectorRouter.h ConnectorRouter.cpp
)
