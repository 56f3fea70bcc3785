#pragma once
// Failures of the GPX reader. The detail is the case's payload: the XML
// parser's description for xmlError, "lat=…" for malformedCoordinates.

#include <string_view>

#include "CorvelCore/Platform/ComponentError.h"

namespace corvel {

enum class GPXParseErrorKind {
    xmlError,             ///< the XML parser failed; detail: its description
    malformedCoordinates, ///< a track or route point without readable coordinates; detail: "lat=…"
    noTracks,             ///< neither track points nor route points
};

std::string_view errorKindName(GPXParseErrorKind kind) noexcept;

using GPXParseError = ComponentError<GPXParseErrorKind>;

} // namespace corvel
