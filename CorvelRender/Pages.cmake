# The page builder: options, building blocks, profile data and chart
# pictures, the activity page and its scripts, and the folder writer.
list(APPEND RENDER_SOURCES
  Pages/WebExportOptions.h Pages/WebExportOptions.cpp
  Pages/PageConfiguration.h Pages/PageConfiguration.cpp
  Pages/PageText.h Pages/PageText.cpp
  Pages/ProfileChartData.h Pages/ProfileChartData.cpp
  Pages/PageProfileData.h Pages/PageProfileData.cpp
  Pages/ChartImages.h Pages/ChartImages.cpp
  Pages/ActivityPageDocument.h Pages/ActivityPageDocument.cpp
  Pages/ActivityPageStyle.cpp Pages/ActivityPageScripts.cpp
  Pages/ActivityPageRenderer.h Pages/ActivityPageRenderer.cpp
  Pages/PageFolderWriter.h Pages/PageFolderWriter.cpp
)
list(APPEND RENDER_LIBRARIES CorvelCharts CorvelMapKit fmt::fmt nlohmann_json::nlohmann_json)
