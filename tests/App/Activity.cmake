list(APPEND APP_TEST_SOURCES
  ActivityDetailRulesTests.cpp
  ActivityDetailModelTests.cpp
  ActivityScreenTests.cpp
)
# The calendar button against the Evolution Data Server of scripts/with-eds.sh,
# which the calendar tests share one at a time.
corvel_add_test_suite(ActivityCalendarTests QT
  SOURCES ActivityCalendarTests.cpp CalendarFixtures.h ActivityFixtures.h
  LIBS CorvelApp Qt6::Test
  RESOURCE_LOCK calendar-server)
# The segments and points of interest of the activity screen.
list(APPEND APP_TEST_SOURCES ActivitySegmentsTests.cpp ActivitySegmentsScreenTests.cpp ActivityPoiTests.cpp ActivityPoiScreenTests.cpp)
