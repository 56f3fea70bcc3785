/*
 * Turns each kind of TCX failure into the text of its enumerator, or "unknown" for a value outside
 * the enumeration.
 */
#include "CorvelCore/Import/TCXParseError.h"

namespace corvel {

std::string_view errorKindName(TCXParseErrorKind kind) noexcept
{
    switch (kind) {
    case TCXParseErrorKind::xmlError: return "xmlError";
    case TCXParseErrorKind::noTracks: return "noTracks";
    case TCXParseErrorKind::noPositions: return "noPositions";
    case TCXParseErrorKind::unknownEncoding: return "unknownEncoding";
    }
    return "unknown";
}

} // namespace corvel
