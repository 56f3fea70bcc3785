# The library window: list model, filters, list, sidebar, filter editor, import review.
list(APPEND APP_SOURCES
  Library/LibraryScope.h
  Library/ActivitySortOrder.h Library/ActivitySortOrder.cpp
  Library/ActivityFilters.h Library/ActivityFilters.cpp
  Library/ActivityListViewModel.h Library/ActivityListViewModel.cpp
  Library/ActivityListViewModel+Edits.cpp
  Library/ActivityListViewModel+Raids.cpp
)
