list(APPEND APP_TEST_SOURCES MaintenanceJobsTests.cpp UpgradeRereadTests.cpp)
