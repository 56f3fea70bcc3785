# Track files in the Drive container, smart filters and library statistics.
list(APPEND STORE_SOURCES
  DriveContainer.h DriveContainer.cpp
  OrganizationPattern.h OrganizationPattern.cpp
  FileStorageService.h FileStorageService.cpp
  FolderFiles.h FileStorageService+Reorganization.cpp FileStorageService+Folder.cpp
  UserTitles.h UserTitles.cpp FileStorageService+UserTitles.cpp
)
list(APPEND STORE_SOURCES
  SmartFilterRule.h SmartFilterRule.cpp
  SmartFilter.h SmartFilter.cpp
  SmartFilterStore.h SmartFilterStore.cpp
)
list(APPEND STORE_SOURCES
  StatsQuery.h StatsQuery.cpp
  StatsAggregator.h StatsAggregator.cpp
  SelectionStats.h SelectionStats.cpp
  YearComparisonBuilder.h YearComparisonBuilder.cpp
)
list(APPEND STORE_SOURCES
  StatisticsFigures.h StatisticsFigures.cpp
)
