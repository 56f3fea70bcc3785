/*
 * Names an error kind; a value outside the enumeration falls past the switch to "unknown".
 */
#include "CorvelCore/Track/RecordEncodingError.h"

namespace corvel {

std::string_view errorKindName(RecordEncodingErrorKind kind) noexcept
{
    switch (kind) {
    case RecordEncodingErrorKind::nonFiniteNumber:
        return "nonFiniteNumber";
    }
    return "unknown";
}

} // namespace corvel
