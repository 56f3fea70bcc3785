#pragma once
// The value rules shared by the XML track readers: local names, trimming of
// element text, numbers and times. All locale-independent.

#include <optional>
#include <string_view>

#include "CorvelCore/Platform/Date.h"

namespace corvel::XmlValues {

/// The part of a qualified name behind its first colon, or the whole name.
std::string_view localName(std::string_view qualifiedName) noexcept;

/// The text without Unicode white space and line breaks at either end.
std::string_view trimmed(std::string_view text) noexcept;

/// A whole text in C syntax: optional sign, decimal or 0x-hexadecimal digits,
/// optional exponent, or the words for infinity and not-a-number. No blanks
/// before or after. Non-finite values are read too.
std::optional<double> number(std::string_view text) noexcept;

/// `number`, but a non-finite value is no number: a NaN or infinite coordinate,
/// altitude or heart rate would only spoil every figure computed from it.
std::optional<double> finiteNumber(std::string_view text) noexcept;

/// An RFC 3339 date-time with a zone designator: YYYY-MM-DDTHH:MM:SS, an
/// optional fraction of the second, then Z or ±HH:MM (±HHMM accepted).
std::optional<Date> time(std::string_view text) noexcept;

/// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(std::string_view bytes) noexcept;

} // namespace corvel::XmlValues
