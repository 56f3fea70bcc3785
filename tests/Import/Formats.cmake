list(APPEND IMPORT_TEST_SOURCES
  XmlValuesTests.cpp
  GPXParserTests.cpp
  GPXWriterTests.cpp
  TCXParserTests.cpp
  RealDataFormatsTests.cpp
  XmlErrorTextTests.cpp
  RealDataStatisticsTests.cpp
  StagedLoopRouteTests.cpp
)
