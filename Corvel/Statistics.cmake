# The statistics screen of the main window: selection and annual review.
list(APPEND APP_SOURCES
  Statistics/StatisticsCharts.h Statistics/StatisticsCharts.cpp
  Statistics/StatisticsPanels.h Statistics/StatisticsPanels.cpp
  Statistics/StatisticsView.h Statistics/StatisticsView.cpp
  Statistics/StatisticsScreen.h Statistics/StatisticsScreen.cpp
)
list(APPEND APP_ICON_FILES
  statistics.symbols
  outline/arrows-horizontal.svg
  outline/arrow-up-right.svg
  outline/arrow-down-right.svg
  outline/triangle.svg
  outline/gauge.svg
  outline/chevron-right.svg
  outline/inbox.svg
)
