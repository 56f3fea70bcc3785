corvel_add_benchmark(bench_calendar SOURCES CalendarBench.cpp LIBS CorvelApp)
