# The readers' sources are compiled into the targets themselves so that
# libFuzzer's coverage instrumentation reaches them (libraries are built
# without it).
set(FIT_FUZZ_IMPORT ${PROJECT_SOURCE_DIR}/CorvelCore/Import)
set(FIT_FUZZ_ARCHIVE ${FIT_FUZZ_IMPORT}/ArchiveError.cpp ${FIT_FUZZ_IMPORT}/ZipArchive.cpp
    ${FIT_FUZZ_IMPORT}/Gzip.cpp ${PROJECT_SOURCE_DIR}/CorvelCore/Platform/Deflate.cpp)
corvel_add_fuzz_target(zip SOURCES ZipFuzz.cpp ${FIT_FUZZ_ARCHIVE} LIBS CorvelPlatform ZLIB::ZLIB)
corvel_add_fuzz_target(gzip SOURCES GzipFuzz.cpp ${FIT_FUZZ_ARCHIVE} LIBS CorvelPlatform ZLIB::ZLIB)
corvel_add_fuzz_target(fit SOURCES FitFuzz.cpp ${FIT_FUZZ_IMPORT}/FITParseError.cpp ${FIT_FUZZ_IMPORT}/FITDecoder.cpp
  ${FIT_FUZZ_IMPORT}/FITParser.cpp LIBS CorvelPlatform)
