#pragma once
// Failures of the zip and gzip readers. `corrupted` says in French where the
// data breaks its format; `unsupportedCompression` carries the method number.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "CorvelCore/Platform/ComponentError.h"

namespace corvel {

enum class ArchiveErrorKind {
    corrupted,
    unsupportedCompression,
    notAZipFile,
    inflateFailed,
    /// An export that expands past the extraction limits (total or ratio).
    expansionLimitExceeded,
    /// Not enough free space in the working folder to extract an export.
    insufficientSpace,
    /// The central directory cannot be read whole (its entry count, its size
    /// and its records disagree); the detail says how, in French.
    incompleteDirectory,
    /// A gzip member that is not the bytes that were compressed (its CRC-32
    /// or length disagree, it is cut, or other bytes follow it); the detail
    /// says which, in French.
    damagedMember,
};

std::string_view errorKindName(ArchiveErrorKind kind) noexcept;

class ArchiveError : public ComponentError<ArchiveErrorKind> {
public:
    explicit ArchiveError(ArchiveErrorKind kind, std::string detail = {})
        : ComponentError(kind, std::move(detail))
    {
    }

    static ArchiveError corrupted(std::string where) { return ArchiveError(ArchiveErrorKind::corrupted, std::move(where)); }
    /// The method number is also the detail text, so that equality covers it.
    static ArchiveError unsupportedCompression(std::uint16_t method)
    {
        ArchiveError e(ArchiveErrorKind::unsupportedCompression, std::to_string(method));
        e.method_ = method;
        return e;
    }

    /// The refused compression method of an `unsupportedCompression` error.
    std::optional<std::uint16_t> method() const noexcept { return method_; }

private:
    std::optional<std::uint16_t> method_;
};

} // namespace corvel
