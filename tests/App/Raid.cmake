# The raid screen's models without widgets, over a real store.
corvel_add_test_suite(RaidTests QT
  SOURCES RaidModelTests.cpp
  LIBS CorvelApp Qt6::Test)
