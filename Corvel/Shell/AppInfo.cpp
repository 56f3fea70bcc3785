/*
 * Turns the texts given at build time into the displayed version and a comparable number, with "?"
 * or 0 for what is absent.
 */
#include "Corvel/Shell/AppInfo.h"

#include <charconv>

namespace corvel::AppInfo {

Bundle bundle()
{
    Bundle result;
#ifdef CORVEL_SHORT_VERSION
    result.shortVersion = std::string(CORVEL_SHORT_VERSION);
#endif
#ifdef CORVEL_BUILD_NUMBER
    result.build = std::string(CORVEL_BUILD_NUMBER);
#endif
    return result;
}

std::string buildString(const Bundle& bundle) { return bundle.build.value_or(std::string("?")); }

std::int64_t parseBuildNumber(std::string_view text)
{
    std::string_view digits = text;
    bool negative = false;
    // std::from_chars takes "-" but not "+", so the sign is split off first: "+212" is read as
    // "212".
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Reached by the empty text and by a lone sign.
    if (digits.empty())
        return 0;
    for (const char c : digits)
        if (c < '0' || c > '9')
            return 0;
    // Read with the sign, so that the lowest 64-bit value is in range.
    std::string signedText = negative ? "-" + std::string(digits) : std::string(digits);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    // Well-formed digits can still overflow: 9223372036854775808 gives 0, while the same digits
    // after "-" are in range.
    if (error != std::errc() || end != signedText.data() + signedText.size())
        return 0;
    return value;
}

// An absent build becomes "?", which is no digit, so it gives 0.
std::int64_t buildNumber(const Bundle& bundle) { return parseBuildNumber(buildString(bundle)); }

std::string versionString(const Bundle& bundle)
{
    return bundle.shortVersion.value_or(std::string("?")) + " (" + buildString(bundle) + ")";
}

} // namespace corvel::AppInfo
