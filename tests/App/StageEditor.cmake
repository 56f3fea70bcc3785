# The stage editor's model over a real hub and store, with loopback routing,
# altitude and place-search servers.
if(NOT TARGET PkgConfig::CPPHTTPLIB)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()
corvel_add_test_suite(StageEditorTests QT
  SOURCES StageEditorFixtures.h StageEditorModelTests.cpp
  LIBS CorvelApp Qt6::Test PkgConfig::CPPHTTPLIB)
