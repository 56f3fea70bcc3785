# Character sets over ICU's converters, for the XML readers.
list(APPEND PLATFORM_SOURCES
  SingleByteCharset.h SingleByteCharset.cpp
  Utf8Transcoder.h Utf8Transcoder.cpp
)
