find_package(Qt6 REQUIRED COMPONENTS Widgets)
corvel_add_benchmark(bench_photo_library QT SOURCES PhotoLibraryBench.cpp LIBS CorvelRender Qt6::Widgets)
# Hostile pictures through every step, each in a process of its own; the
# files are made by make-hostile-pictures.py.
corvel_add_benchmark(bench_hostile_pictures QT SOURCES HostilePicturesBench.cpp LIBS CorvelRender Qt6::Widgets)
target_compile_definitions(bench_hostile_pictures PRIVATE CORVEL_BENCH_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
# photorescan: one rescan of the photo library by a process of its own, as the
# application runs it (bench/photo-rescan-peer.sh times it against find).
add_executable(photorescan photorescan.cpp)
target_link_libraries(photorescan PRIVATE CorvelRender)
target_include_directories(photorescan PRIVATE ${PROJECT_SOURCE_DIR})
corvel_target_settings(photorescan)
add_dependencies(corvel_benchmarks photorescan)
