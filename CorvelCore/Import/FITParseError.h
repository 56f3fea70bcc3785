#pragma once
// Failures of the FIT container decoding. They carry no French text; the
// import service reports them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "CorvelCore/Platform/ComponentError.h"

namespace corvel {

enum class FITParseErrorKind {
    undefinedLocalMessageType,
    unsupportedBaseType,
    headerTooShort,
    invalidSignature,
    truncated,
};

std::string_view errorKindName(FITParseErrorKind kind) noexcept;

class FITParseError : public ComponentError<FITParseErrorKind> {
public:
    explicit FITParseError(FITParseErrorKind kind) : ComponentError(kind) {}

    /// A data message named a local type without a definition; the type is
    /// also the detail text, so that equality covers it.
    static FITParseError undefinedLocalMessageType(std::uint8_t localType)
    {
        return FITParseError(FITParseErrorKind::undefinedLocalMessageType, localType);
    }

    std::optional<std::uint8_t> localType() const noexcept { return localType_; }

private:
    FITParseError(FITParseErrorKind kind, std::uint8_t localType)
        : ComponentError(kind, std::to_string(localType)), localType_(localType)
    {
    }

    std::optional<std::uint8_t> localType_;
};

} // namespace corvel
