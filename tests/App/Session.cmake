# The item session and the item edits, with the activity and route screens
# over them in real item windows (tiles from a loopback server); a suite of
# its own so that it does not wait for the whole AppTests.
if(NOT TARGET PkgConfig::CPPHTTPLIB)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()
corvel_add_test_suite(ItemSessionTests QT
  SOURCES ItemSessionTests.cpp ItemEditsTests.cpp ../support/TileServer.h ../support/TileServer.cpp
  LIBS CorvelApp Qt6::Test PkgConfig::CPPHTTPLIB)
