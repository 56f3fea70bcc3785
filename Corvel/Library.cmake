# The library window: list model, filters, list, sidebar, filter editor, import review.
list(APPEND APP_SOURCES
  Library/LibraryScope.h
  Library/ActivitySortOrder.h Library/ActivitySortOrder.cpp
  Library/ActivityFilters.h Library/ActivityFilters.cpp
  Library/ActivityListViewModel.h Library/ActivityListViewModel.cpp
  Library/ActivityListViewModel+Edits.cpp
  Library/ActivityListViewModel+Raids.cpp
  Library/LibraryFormatters.h Library/LibraryFormatters.cpp
  Library/LibraryIcons.h Library/LibraryIcons.cpp
  Library/ActivityListItemModel.h Library/ActivityListItemModel.cpp
  Library/ActivityRowDelegate.h Library/ActivityRowDelegate.cpp
  Library/ActivityTypeMenu.h Library/ActivityTypeMenu.cpp
  Library/SmartFilterEditing.h Library/SmartFilterEditing.cpp
  Library/SmartFilterEditor.h Library/SmartFilterEditor.cpp
  Library/ImportSheetView.h Library/ImportSheetView.cpp
)
