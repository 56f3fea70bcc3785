# The SQLite store: schema, connections, persistence controller, repository,
# and what the films and pages read of an activity in one visit.
list(APPEND STORE_SOURCES
  StoreError.h StoreError.cpp
  StoreConnection.h StoreConnection.cpp
  StoreSchema.h StoreSchema.cpp
  PersistenceController.h PersistenceController.cpp
)
list(APPEND STORE_SOURCES
  StoreRows.h StoreRows.cpp
  ActivityCreationPayload.h
  ReprocessResult.h
  SourceRecomputeEntry.h
  ActivityRepository.h
  SqliteActivityRepository.h
  SqliteActivityRepository+Fetch.cpp
  SqliteActivityRepository+Attributes.cpp
  SqliteActivityRepository+Maintenance.cpp
  SqliteActivityRepository+Figures.cpp
  SqliteActivityRepository+Raids.cpp
  SqliteActivityRepository+Stages.cpp
  SqliteActivityRepository+StoredFiles.cpp
  SqliteActivityRepository+Trash.cpp
  StoredFileOwners.h
  StoredOuting.h StoredOuting.cpp
  RecordedTimes.h RecordedTimes.cpp
)
