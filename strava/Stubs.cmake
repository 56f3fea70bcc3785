list(APPEND STRAVA_SOURCES
  StravaNotConfiguredError.h
  StravaTokens.h
  StravaOAuth.h StravaOAuth.cpp
  StravaAuthService.h StravaAuthService.cpp
  StravaAPI.h StravaAPI.cpp
)
