# The readers' sources are compiled into the targets themselves, so that
# libFuzzer's coverage instrumentation reaches them.
set(FORMATS_FUZZ_SOURCES
  ${PROJECT_SOURCE_DIR}/CorvelCore/Import/FileBytes.cpp
  ${PROJECT_SOURCE_DIR}/CorvelCore/Import/XmlParser.cpp
  ${PROJECT_SOURCE_DIR}/CorvelCore/Import/XmlValues.cpp)
corvel_add_fuzz_target(gpx
  SOURCES GpxFuzz.cpp ${FORMATS_FUZZ_SOURCES}
    ${PROJECT_SOURCE_DIR}/CorvelCore/Import/GPXParseError.cpp
    ${PROJECT_SOURCE_DIR}/CorvelCore/Import/GPXParserDelegate.cpp
    ${PROJECT_SOURCE_DIR}/CorvelCore/Import/GPXParser.cpp
    ${PROJECT_SOURCE_DIR}/CorvelCore/Import/GPXWriter.cpp
  LIBS CorvelTrack CorvelPlatform EXPAT::EXPAT)
corvel_add_fuzz_target(tcx
  SOURCES TcxFuzz.cpp ${FORMATS_FUZZ_SOURCES}
    ${PROJECT_SOURCE_DIR}/CorvelCore/Import/TCXParseError.cpp
    ${PROJECT_SOURCE_DIR}/CorvelCore/Import/TCXParserDelegate.cpp
    ${PROJECT_SOURCE_DIR}/CorvelCore/Import/TCXParser.cpp
  LIBS CorvelTrack CorvelPlatform EXPAT::EXPAT)
