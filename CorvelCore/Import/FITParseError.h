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
    /// A file of another kind than an activity (settings, a workout, weight
    /// scale readings…): its file type is the detail.
    notAnActivity,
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

    /// A file whose type (the file identity's type field) is not an activity.
    static FITParseError notAnActivity(std::uint8_t fileType)
    {
        return FITParseError(FITParseErrorKind::notAnActivity, fileType);
    }

    std::optional<std::uint8_t> localType() const noexcept
    {
        return kind() == FITParseErrorKind::undefinedLocalMessageType ? number_ : std::nullopt;
    }
    std::optional<std::uint8_t> fileType() const noexcept
    {
        return kind() == FITParseErrorKind::notAnActivity ? number_ : std::nullopt;
    }

private:
    FITParseError(FITParseErrorKind kind, std::uint8_t number)
        : ComponentError(kind, std::to_string(number)), number_(number)
    {
    }

    std::optional<std::uint8_t> number_;
};

} // namespace corvel
