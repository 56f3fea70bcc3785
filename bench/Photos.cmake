find_package(Qt6 REQUIRED COMPONENTS Widgets)
corvel_add_benchmark(bench_photo_library QT SOURCES PhotoLibraryBench.cpp LIBS CorvelRender Qt6::Widgets)
