corvel_add_benchmark(bench_strava_export_hub QT SOURCES StravaExportHubBench.cpp LIBS CorvelApp)

# firstwindow: a program timed from its start to its first window's first
# paint on the X display (bench/startup-peer.sh), and the plain Qt Widgets
# window it is measured beside.
find_package(X11)
if(X11_FOUND AND X11_Xdamage_FOUND)
  add_executable(firstwindow firstwindow.cpp)
  target_link_libraries(firstwindow PRIVATE X11::X11 X11::Xdamage)
  corvel_target_settings(firstwindow)
  add_dependencies(corvel_benchmarks firstwindow)
endif()
add_executable(firstwindow-peer firstwindow-peer.cpp)
target_link_libraries(firstwindow-peer PRIVATE Qt6::Widgets)
corvel_target_settings(firstwindow-peer)
add_dependencies(corvel_benchmarks firstwindow-peer)
