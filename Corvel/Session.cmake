# The session of one open item, shared by its screen and sections.
list(APPEND APP_SOURCES
  Session/ItemIdentity.h
  Session/ItemSession.h Session/ItemSession.cpp
)
