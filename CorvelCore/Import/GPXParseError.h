#pragma once
// Failures of the GPX reader. The detail is the case's payload: the XML
// parser's description for xmlError, "lat=…" for malformedCoordinates, the
// declared name for unknownEncoding.

#include <string_view>

#include "CorvelCore/Platform/ComponentError.h"

namespace corvel {

enum class GPXParseErrorKind {
    xmlError,             ///< the XML parser failed; detail: its description
    malformedCoordinates, ///< a track or route point without readable coordinates or off the globe; detail: "lat=…"
    noTracks,             ///< neither track points nor route points
    unknownEncoding,      ///< an encoding that cannot be decoded; detail: its name as declared
};

std::string_view errorKindName(GPXParseErrorKind kind) noexcept;

using GPXParseError = ComponentError<GPXParseErrorKind>;

} // namespace corvel
