# The library window: list model, filters, list, sidebar, filter editor, import review.
list(APPEND APP_SOURCES
  Library/LibraryScope.h
  Library/ActivitySortOrder.h Library/ActivitySortOrder.cpp
  Library/ActivityFilters.h Library/ActivityFilters.cpp
  Library/LibrarySnapshot.h Library/LibrarySnapshot.cpp
  Library/LibraryChoices.h Library/LibraryChoices.cpp
  Library/LibraryEdits.h Library/LibraryEdits.cpp
  Library/LibraryGroups.h Library/LibraryGroups.cpp
  Library/LibraryImports.h Library/LibraryImports.cpp
  Library/LibraryModel.h Library/LibraryModel.cpp
  Library/LibraryIcons.h Library/LibraryIcons.cpp
  Library/ActivityListItemModel.h Library/ActivityListItemModel.cpp
  Library/ActivityRowDelegate.h Library/ActivityRowDelegate.cpp
  Library/ActivityTypeMenu.h Library/ActivityTypeMenu.cpp
  Library/SmartFilterEditing.h Library/SmartFilterEditing.cpp
  Library/SmartFilterEditor.h Library/SmartFilterEditor.cpp
  Library/ImportReviewModel.h Library/ImportReviewModel.cpp
  Library/ImportSheetView.h Library/ImportSheetView.cpp
  Library/TypedName.h
  Library/NewRaidPrompt.h Library/NewRaidPrompt.cpp
  Library/ActivityListView.h Library/ActivityListView.cpp Library/ActivityListView+Menus.cpp
  Library/ActivityListView+Commands.cpp
  Library/SidebarView.h Library/SidebarView.cpp
)
# The library window's icons (see Style.cmake).
list(APPEND APP_ICON_FILES
  library.symbols
  outline/arrows-sort.svg
  outline/filter.svg
  outline/inbox.svg
  outline/world.svg
  outline/map-pin.svg
  outline/wand.svg
  outline/calendar.svg
  outline/ruler.svg
  outline/arrow-up-right.svg
  outline/clock.svg
  outline/route.svg
  outline/flag.svg
  outline/chevron-right.svg
  outline/folder-cog.svg
  outline/plus.svg
  outline/check.svg
  outline/list.svg
  outline/chart-bar.svg
  outline/map.svg
  outline/arrows-minimize.svg
  outline/circle-plus.svg
  filled/filter.svg
  filled/circle-check.svg
  filled/circle-minus.svg
)
