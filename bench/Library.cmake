corvel_add_benchmark(bench_library_list QT SOURCES LibraryListBench.cpp LIBS CorvelApp)
