# FIT reader, zip and gzip readers, Strava export archive reader.
list(APPEND IMPORT_SOURCES
  ArchiveError.h ArchiveError.cpp
  ZipArchive.h ZipArchive.cpp
  Gzip.h Gzip.cpp
)
list(APPEND IMPORT_SOURCES
  FITParseError.h FITParseError.cpp
  FITDecoder.h FITDecoder.cpp
  FITDecoder+Messages.cpp FITDecoder+Names.cpp FITProfile.h
  FITParser.h FITParser.cpp FITParser+Sessions.cpp FITTrackBuilder.h
)
list(APPEND IMPORT_SOURCES StravaArchiveImporter.h StravaArchiveImporter.cpp)
