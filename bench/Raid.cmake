corvel_add_benchmark(bench_raid SOURCES RaidBench.cpp LIBS CorvelApp)
