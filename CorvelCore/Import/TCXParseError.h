#pragma once
// Failures of the TCX reader. The detail of xmlError is the XML parser's
// description, that of unknownEncoding the declared name.

#include <string_view>

#include "CorvelCore/Platform/ComponentError.h"

namespace corvel {

enum class TCXParseErrorKind {
    xmlError, ///< the XML parser failed; detail: its description
    noTracks, ///< no trackpoint with both coordinates
    noPositions, ///< trackpoints, none of them with a position (an indoor recording)
    unknownEncoding, ///< an encoding that cannot be decoded; detail: its name as declared
};

std::string_view errorKindName(TCXParseErrorKind kind) noexcept;

using TCXParseError = ComponentError<TCXParseErrorKind>;

} // namespace corvel
