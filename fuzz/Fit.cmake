corvel_add_fuzz_target(zip SOURCES ZipFuzz.cpp LIBS CorvelImport)
corvel_add_fuzz_target(gzip SOURCES GzipFuzz.cpp LIBS CorvelImport)
corvel_add_fuzz_target(fit SOURCES FitFuzz.cpp LIBS CorvelImport)
