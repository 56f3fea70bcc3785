# Track file formats: the parsed-track record, the GPX and TCX readers over
# expat, and the GPX writer.
list(APPEND IMPORT_SOURCES
  ParsedTrack.h ParsedTrack.cpp CopySource.h
  XmlEvents.h XmlEvents.cpp
  XmlParser.h XmlParser.cpp
  XmlPlainScanner.h XmlPlainScanner+Scan.h XmlPlainScanner.cpp
  XmlErrorText.h XmlErrorText.cpp
  XmlValues.h XmlValues.cpp
  GPXParseError.h GPXParseError.cpp
  GPXParserDelegate.h GPXParserDelegate.cpp
  GPXParser.h GPXParser.cpp
  GPXWriter.h GPXWriter.cpp
  TCXParseError.h TCXParseError.cpp
  TCXParserDelegate.h TCXParserDelegate.cpp
  TCXParser.h TCXParser.cpp
)
