list(APPEND IMPORT_TEST_SOURCES ArchiveTests.cpp FITDecoderTests.cpp FITParserTests.cpp FITRealDataTests.cpp)
