if(TARGET CorvelRender)
  corvel_add_benchmark(bench_pages QT SOURCES PagesBench.cpp RoutePagesBench.cpp ActivityPageBench.cpp LIBS CorvelRender Qt6::Widgets)
endif()
