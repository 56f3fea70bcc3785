corvel_add_benchmark(bench_route_screen QT SOURCES RouteScreenBench.cpp LIBS CorvelApp)
corvel_add_benchmark(bench_route_plot QT SOURCES RoutePlotBench.cpp LIBS CorvelApp)
corvel_add_benchmark(bench_route_map QT SOURCES RouteMapBench.cpp LIBS CorvelApp)
