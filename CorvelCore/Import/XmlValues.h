#pragma once
// The value rules shared by the XML track readers: local names, trimming of
// element text, numbers and times. All locale-independent.

#include <cstddef>
#include <optional>
#include <string_view>

#include "CorvelCore/Platform/Date.h"

namespace corvel::XmlValues {

/// The part of a qualified name behind its first colon, or the whole name.
std::string_view localName(std::string_view qualifiedName) noexcept;
/// The same on a NUL-terminated name, without measuring it first.
const char* localNameAt(const char* qualifiedName) noexcept;

/// Whether the NUL-terminated `name` is exactly `known`; stops at the first
/// byte that differs.
template <std::size_t N>
constexpr bool nameIs(const char* name, const char (&known)[N]) noexcept
{
    for (std::size_t i = 0; i < N; ++i) {
        if (name[i] != known[i])
            return false;
    }
    return true;
}

/// A latitude within ±90 degrees, a longitude within ±180 (edges included):
/// a point off the globe would make every distance to it meaningless.
std::optional<double> latitude(std::string_view text) noexcept;
std::optional<double> longitude(std::string_view text) noexcept;

/// The text without Unicode white space and line breaks at either end.
std::string_view trimmedAtEnds(std::string_view text) noexcept;
inline std::string_view trimmed(std::string_view text) noexcept
{
    // Most values begin and end with a printable ASCII byte, which is no
    // white space of any kind: nothing to look at further.
    const auto printable = [](char c) { return static_cast<unsigned char>(c) - 0x21u < 0x5Fu; };
    if (text.empty() || (printable(text.front()) && printable(text.back())))
        return text;
    return trimmedAtEnds(text);
}

/// A whole text in C syntax: optional sign, decimal or 0x-hexadecimal digits,
/// optional exponent, or the words for infinity and not-a-number. No blanks
/// before or after. Non-finite values are read too.
std::optional<double> number(std::string_view text) noexcept;

/// `number`, but a non-finite value is no number: a NaN or infinite coordinate,
/// altitude or heart rate would only spoil every figure computed from it.
std::optional<double> finiteNumber(std::string_view text) noexcept;

/// An RFC 3339 date-time: YYYY-MM-DDTHH:MM:SS, an optional fraction of the
/// second, then Z or ±HH:MM (±HHMM accepted), or no zone: UTC, as GPX times
/// are. The
/// second 1901-12-13T20:45:52Z, a device's "no time", is no time.
std::optional<Date> time(std::string_view text) noexcept;

/// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(std::string_view bytes) noexcept;

} // namespace corvel::XmlValues
