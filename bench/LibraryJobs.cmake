corvel_add_benchmark(bench_library_jobs QT SOURCES LibraryJobsBench.cpp LIBS CorvelApp)
