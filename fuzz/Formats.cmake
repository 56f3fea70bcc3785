corvel_add_fuzz_target(gpx SOURCES GpxFuzz.cpp LIBS CorvelImport)
corvel_add_fuzz_target(tcx SOURCES TcxFuzz.cpp LIBS CorvelImport)
corvel_add_fuzz_target(figures SOURCES FiguresFuzz.cpp LIBS CorvelImport)
