list(APPEND APP_TEST_SOURCES
  ChartLayerTests.cpp
  ProfileTabTests.cpp
  SensorChartAndCardTests.cpp
)
