corvel_add_benchmark(bench_profile SOURCES ProfileBench.cpp LIBS CorvelProfile)
if(TARGET CorvelApp)
  corvel_add_benchmark(bench_charts QT SOURCES ChartsBench.cpp LIBS CorvelApp)
endif()
