if(TARGET CorvelRender)
  if(NOT TARGET PkgConfig::CPPHTTPLIB)
    pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
  endif()
  find_package(OpenSSL REQUIRED)
  corvel_add_benchmark(bench_publishing SOURCES PublishingBench.cpp
                       LIBS CorvelRender PkgConfig::CPPHTTPLIB OpenSSL::SSL)
  # Many small files against curl reusing one connection.
  corvel_add_benchmark(bench_publishing_connections
                       SOURCES PublishingConnectionsBench.cpp ../tests/support/LoopbackBunnyZone.cpp
                       LIBS CorvelRender PkgConfig::CPPHTTPLIB OpenSSL::SSL CURL::libcurl nlohmann_json::nlohmann_json)
  # A publication as a whole process, and the zone it goes to as another.
  corvel_add_benchmark(bench_publish_process SOURCES PublishProcess.cpp LIBS CorvelRender)
  corvel_add_benchmark(bench_loopback_zone SOURCES LoopbackZoneServer.cpp ../tests/support/LoopbackBunnyZone.cpp
                       LIBS CorvelRender PkgConfig::CPPHTTPLIB OpenSSL::SSL)
endif()
