if(TARGET CorvelMapView)
  corvel_add_benchmark(bench_map_view SOURCES MapViewBench.cpp LIBS CorvelMapView)
endif()
