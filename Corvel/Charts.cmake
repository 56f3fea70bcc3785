# The chart layer's widgets; its scales and renderer are the CorvelCharts
# library (Charts/CMakeLists.txt).
list(APPEND APP_SOURCES
  Charts/SlopeProfileChart.h Charts/SlopeProfileChart.cpp
  Charts/ProfileTabModel.h Charts/ProfileTabModel.cpp
  Charts/ProfilePanel.h Charts/ProfilePanel.cpp
  Charts/ElevationProfileTab.h Charts/ElevationProfileTab.cpp
  Charts/SensorChartView.h Charts/SensorChartView.cpp
  Charts/MetricCard.h Charts/MetricCard.cpp
  Charts/CardGridLayout.h Charts/CardGridLayout.cpp
)
list(APPEND APP_ICON_FILES
  charts.symbols
  outline/alert-triangle.svg
  outline/chart-line.svg
  outline/gauge.svg
  outline/mountain.svg
  outline/clock-question.svg
  outline/ruler.svg
  outline/flame.svg
  outline/heartbeat.svg
)
list(APPEND APP_LIBRARIES CorvelCharts)
