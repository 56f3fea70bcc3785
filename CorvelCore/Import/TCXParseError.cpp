#include "CorvelCore/Import/TCXParseError.h"

namespace corvel {

std::string_view errorKindName(TCXParseErrorKind kind) noexcept
{
    switch (kind) {
    case TCXParseErrorKind::xmlError: return "xmlError";
    case TCXParseErrorKind::noTracks: return "noTracks";
    }
    return "unknown";
}

} // namespace corvel
