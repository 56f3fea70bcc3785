# What the web services answer: the Strava API's and token endpoint's JSON,
# and the storage zone's record.
corvel_add_fuzz_target(strava_answers SOURCES StravaAnswersFuzz.cpp LIBS CorvelStrava)
corvel_add_fuzz_target(zone_record SOURCES ZoneRecordFuzz.cpp LIBS CorvelRender)
