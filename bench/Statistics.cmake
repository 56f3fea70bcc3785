corvel_add_benchmark(bench_track_analysis SOURCES TrackAnalysisBench.cpp LIBS CorvelTrack)
corvel_add_benchmark(bench_segments QT SOURCES SegmentsBench.cpp LIBS CorvelApp)
# The figures of points alone against outings of a known truth; prints, measures no time.
add_executable(bench_outings OutingsBench.cpp)
target_link_libraries(bench_outings PRIVATE CorvelTrack)
target_include_directories(bench_outings PRIVATE ${PROJECT_SOURCE_DIR})
corvel_target_settings(bench_outings)
add_dependencies(corvel_benchmarks bench_outings)
