corvel_add_benchmark(bench_fit SOURCES FitBench.cpp LIBS CorvelImport)
