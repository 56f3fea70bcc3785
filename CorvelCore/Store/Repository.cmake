# The SQLite store: schema, connections, persistence controller, repository.
list(APPEND STORE_SOURCES
  StoreError.h StoreError.cpp
  StoreConnection.h StoreConnection.cpp
  StoreSchema.h StoreSchema.cpp
  PersistenceController.h PersistenceController.cpp
)
