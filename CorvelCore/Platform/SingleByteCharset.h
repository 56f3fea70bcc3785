#pragma once
// The byte-to-character table of a single-byte character set known to ICU
// (windows-1252, ISO-8859-15, KOI8-R, IBM850, …), for readers whose XML
// parser only knows UTF-8, UTF-16, ISO-8859-1 and US-ASCII itself.
// Thread-safe.

#include <array>
#include <optional>
#include <string_view>

namespace corvel::SingleByteCharset {

/// The code point of each byte, or -1 for a byte the set leaves undefined.
using Table = std::array<int, 256>;

/// The table of the set named `name` (any name or alias ICU knows, case and
/// punctuation ignored as ICU does). Nothing when ICU does not know the name,
/// or when the set is not a single-byte one (Shift_JIS, UTF-32, …).
std::optional<Table> table(std::string_view name);

} // namespace corvel::SingleByteCharset
