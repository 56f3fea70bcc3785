list(APPEND APP_TEST_SOURCES
  ChartLayerTests.cpp
  ProfileTabTests.cpp
  SensorChartAndCardTests.cpp
)
# The statistics screen in a real main window.
list(APPEND APP_TEST_SOURCES
  StatisticsScreenTests.cpp
)
