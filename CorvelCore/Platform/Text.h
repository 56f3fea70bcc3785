#pragma once
// Text operations over ICU, on UTF-8 strings. Every function is thread-safe.

#include <string>
#include <string_view>

namespace corvel::Text {

/// Removes diacritics (combining marks after canonical decomposition) under a
/// fixed, locale-independent rule: "Électrique" → "Electrique". Ligatures such
/// as "œ" are kept.
std::string foldDiacritics(std::string_view text);
/// Lower case under the root locale (locale-independent).
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
/// Canonical composition (NFC).
std::string nfc(std::string_view text);
/// Without leading and trailing Unicode white space and line breaks.
std::string trimmed(std::string_view text);
bool isValidUtf8(std::string_view text);
/// Replaces invalid UTF-8 sequences with U+FFFD.
std::string sanitizedUtf8(std::string_view text);

/// The user's locale name for collation and display (from LC_ALL, LC_COLLATE
/// or LANG; "fr_FR" when none is set or it is "C"/"POSIX").
std::string userLocaleName();

/// Localised case-insensitive comparison under the user's locale: < 0, 0 or > 0.
/// Accents still count ("e" < "é"), letter case does not.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

/// Case- and diacritic-insensitive containment under the user's locale
/// (a localised standard "contains" of a search field).
bool localizedStandardContains(std::string_view haystack, std::string_view needle);

/// Number of Unicode code points (not bytes) of a UTF-8 text.
std::size_t codePointCount(std::string_view text);
/// The longest prefix of `text` of at most `maxCodePoints` code points that
/// ends between two extended grapheme clusters (what a reader takes for one
/// character: a flag, emojis joined into one, a letter and its accents). A
/// first cluster longer than that alone is cut between its code points.
std::string_view graphemePrefix(std::string_view text, std::size_t maxCodePoints);
/// The longest prefix of `text` of at most `maxBytes` bytes that ends on a code-point boundary.
std::string_view truncateUtf8(std::string_view text, std::size_t maxBytes);

} // namespace corvel::Text
