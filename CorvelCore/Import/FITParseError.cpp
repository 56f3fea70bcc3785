/*
 * Maps each FIT failure kind to its enumerator's spelling, as a view of a string literal that
 * callers may keep without copying.
 */
#include "CorvelCore/Import/FITParseError.h"

namespace corvel {

std::string_view errorKindName(FITParseErrorKind kind) noexcept
{
    switch (kind) {
    case FITParseErrorKind::undefinedLocalMessageType: return "undefinedLocalMessageType";
    case FITParseErrorKind::unsupportedBaseType: return "unsupportedBaseType";
    case FITParseErrorKind::headerTooShort: return "headerTooShort";
    case FITParseErrorKind::invalidSignature: return "invalidSignature";
    case FITParseErrorKind::truncated: return "truncated";
    case FITParseErrorKind::notAnActivity: return "notAnActivity";
    }
    // Reached only by a value matching no enumerator, such as a cast integer; without a default
    // label, compilers can warn when a new kind lacks its case.
    return "unknown";
}

} // namespace corvel
