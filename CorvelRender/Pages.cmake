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
  Pages/ActivityPageRenderer+Media.h Pages/ActivityPageRenderer+Media.cpp
  Pages/PageFolderWriter.h Pages/PageFolderWriter.cpp
  Pages/PageResources.h Pages/PageResources.cpp
  Pages/RoutePage.h Pages/RoutePage.cpp Pages/RoutePage+Document.cpp
  Pages/RaidSite.h Pages/RaidSite.cpp
  Pages/PageMedia.h Pages/PageMedia.cpp
)
list(APPEND RENDER_LIBRARIES CorvelCharts CorvelMapKit CorvelMapView fmt::fmt nlohmann_json::nlohmann_json)
# The pages' browser scripts and style sheets (the route page's, the raid
# site's, and what every page prints with),
# compiled in as resources under ":/corvel/pages/".
list(APPEND RENDER_PAGE_RESOURCES
  Pages/Resources/route-page.css Pages/Resources/route-map.js Pages/Resources/route-stage.js
  Pages/Resources/route-profile.js Pages/Resources/route-tabs.js Pages/Resources/map-fullscreen.js
  Pages/Resources/raid-site.css Pages/Resources/raid-shell.js Pages/Resources/raid-map.js
  Pages/Resources/print.css Pages/Resources/print-maps.js Pages/Resources/route-print.js
)
