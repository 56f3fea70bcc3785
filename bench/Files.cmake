if(TARGET CorvelStore)
  corvel_add_benchmark(bench_library_filters_statistics SOURCES LibraryFiltersStatisticsBench.cpp LIBS CorvelStore)
endif()
