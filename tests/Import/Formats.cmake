list(APPEND IMPORT_TEST_SOURCES
  XmlValuesTests.cpp
  XmlPlainReadTests.cpp
  GPXParserTests.cpp
  GPXWriterTests.cpp
  TCXParserTests.cpp
  RealDataFormatsTests.cpp
  XmlErrorTextTests.cpp
  RealDataStatisticsTests.cpp
  RealDataProfileTests.cpp
  RealDataBothWaysTests.cpp
  RealDataSimplifyTests.cpp
  StagedLoopRouteTests.cpp
)
