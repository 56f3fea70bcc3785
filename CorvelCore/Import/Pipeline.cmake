list(APPEND IMPORT_SOURCES
  ElevationEnricher.h ElevationEnricher.cpp
  Placemark.h
  NominatimGeocoder.h NominatimGeocoder.cpp
  GeocodeThrottler.h GeocodeThrottler.cpp
  ReverseGeocoder.h ReverseGeocoder.cpp
  POISuggestion.h POISuggestion.cpp
  RouteNamer.h RouteNamer.cpp
  AppleHealthWorkout.h AppleHealthImporter.h AppleHealthImporter.cpp
  ImportError.h ImportProposal.h
  ImportService.h ImportService.cpp ImportService+Figures.cpp ImportService+Rereading.cpp
  ImportService+Titles.cpp
  RecordingCopy.h RecordingCopy.cpp
  LibraryRebuild.h LibraryRebuild.cpp
)
