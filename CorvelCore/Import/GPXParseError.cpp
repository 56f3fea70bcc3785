/*
 * Maps each GPX failure kind to a string literal, so the returned view never dangles.
 */
#include "CorvelCore/Import/GPXParseError.h"

namespace corvel {

std::string_view errorKindName(GPXParseErrorKind kind) noexcept
{
    switch (kind) {
    case GPXParseErrorKind::xmlError: return "xmlError";
    case GPXParseErrorKind::malformedCoordinates: return "malformedCoordinates";
    case GPXParseErrorKind::noTracks: return "noTracks";
    case GPXParseErrorKind::unknownEncoding: return "unknownEncoding";
    }
    // Reached only by a value outside the four enumerators, such as a cast integer.
    return "unknown";
}

} // namespace corvel
