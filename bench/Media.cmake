find_package(Qt6 REQUIRED COMPONENTS Widgets)
corvel_add_benchmark(bench_media_editors QT SOURCES MediaEditorsBench.cpp LIBS CorvelApp Qt6::Widgets)
