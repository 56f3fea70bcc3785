corvel_add_benchmark(bench_raid SOURCES RaidBench.cpp LIBS CorvelApp)

# The raid map of 30 stages of 20,000 points, read from a real store and drawn.
corvel_add_benchmark(bench_raid_map QT SOURCES RaidMapBench.cpp LIBS CorvelApp)
