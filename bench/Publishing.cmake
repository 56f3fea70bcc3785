if(TARGET CorvelRender)
  if(NOT TARGET PkgConfig::CPPHTTPLIB)
    pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
  endif()
  find_package(OpenSSL REQUIRED)
  corvel_add_benchmark(bench_publishing SOURCES PublishingBench.cpp
                       LIBS CorvelRender PkgConfig::CPPHTTPLIB OpenSSL::SSL)
endif()
