# The PDF report of an activity: QPdfWriter pages drawn through the chart
# layer and the map exporter's picture, symbols from SVG.
list(APPEND RENDER_SOURCES
  Pdf/PdfReport.h Pdf/PdfReport.cpp
  Pdf/PdfPages.h Pdf/PdfPages.cpp Pdf/PdfPages+Text.cpp Pdf/PdfPageText.h
  Pdf/PdfTextLayer.h Pdf/PdfTextLayer.cpp
)
find_package(Qt6 REQUIRED COMPONENTS Svg)
list(APPEND RENDER_LIBRARIES CorvelCharts CorvelMapKit Qt6::Svg fmt::fmt)
