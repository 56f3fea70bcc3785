list(APPEND APP_SOURCES
  Services/AppServices.h Services/AppServices.cpp
  Services/AppServices+Imports.cpp
  Services/AppServices+WatchedFolder.cpp
  Services/AppServices+Health.cpp
  Services/AppServices+StravaArchive.cpp
  Services/OffMainThread.h
  Services/FailureText.h Services/FailureText.cpp
  Services/ProposalDisplayTitle.h Services/ProposalDisplayTitle.cpp
)
# The Strava stand-ins, until strava/Stubs.cmake joins the Strava library.
get_target_property(_corvel_strava_sources CorvelStrava SOURCES)
if(NOT "StravaAuthService.cpp" IN_LIST _corvel_strava_sources)
  list(APPEND APP_SOURCES
    ${PROJECT_SOURCE_DIR}/strava/StravaNotConfiguredError.h
    ${PROJECT_SOURCE_DIR}/strava/StravaTokens.h
    ${PROJECT_SOURCE_DIR}/strava/StravaOAuth.h ${PROJECT_SOURCE_DIR}/strava/StravaOAuth.cpp
    ${PROJECT_SOURCE_DIR}/strava/StravaAuthService.h ${PROJECT_SOURCE_DIR}/strava/StravaAuthService.cpp
    ${PROJECT_SOURCE_DIR}/strava/StravaAPI.h ${PROJECT_SOURCE_DIR}/strava/StravaAPI.cpp
  )
endif()
