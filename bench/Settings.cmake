corvel_add_benchmark(bench_settings QT SOURCES SettingsBench.cpp LIBS CorvelApp)
