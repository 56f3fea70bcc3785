#pragma once
// Locale-independent numbers for files, URLs, JSON and stored text, and the
// explicit French display forms. Never goes through the process locale, which
// the application sets to the user's (a French comma there).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvel::Numbers {

/// Shortest text that reads back to the same double ("12.5", "1e-07").
std::string format(double value);
/// Fixed notation with exactly `decimals` digits and a '.' ("%.7f" without locale).
std::string formatFixed(double value, int decimals);

/// Reads a decimal number in C syntax ('.' separator, optional sign and
/// exponent). Surrounding ASCII blanks are allowed; anything else makes it fail.
/// "nan" and "inf" are read as such: callers that need finite values check.
std::optional<double> parseDouble(std::string_view text);
std::optional<std::int64_t> parseInt64(std::string_view text);

/// French display form with a decimal comma and no grouping: frenchDecimal(12.34, 1) → "12,3".
/// Rounds half away from zero on the decimal value.
std::string frenchDecimal(double value, int decimals);
/// French display form as the fr_FR number formatter gives it: narrow no-break
/// space (U+202F) between thousands, comma, between `minFraction` and `maxFraction` decimals.
std::string formatFrench(double value, int minFraction, int maxFraction, bool grouping = true);

} // namespace corvel::Numbers
