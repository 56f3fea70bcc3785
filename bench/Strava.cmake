# The Strava streams decoding and a whole synchronisation against a fake site
# on the loopback interface.
if(NOT TARGET PkgConfig::CPPHTTPLIB)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()
corvel_add_benchmark(bench_strava QT SOURCES StravaBench.cpp LIBS CorvelApp PkgConfig::CPPHTTPLIB)
