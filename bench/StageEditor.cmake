corvel_add_benchmark(bench_stage_editor QT SOURCES StageEditorBench.cpp LIBS CorvelApp)
