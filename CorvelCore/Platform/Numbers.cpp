/*
 * Converts numbers to and from text, in a plain form for storage and in French forms for display.
 * The plain side rests on the standard character conversions and fmt, the French side on fmt with
 * the point replaced, or on ICU.
 */
#include "CorvelCore/Platform/Numbers.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>
#include <unicode/numberformatter.h>

namespace corvel::Numbers {

std::string format(double value)
{
    char buf[64];
    // The result code needs no check: the shortest form of a double takes at most 24 characters,
    // well within the buffer.
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string formatFixed(double value, int decimals)
{
    return fmt::format("{:.{}f}", value, decimals);
}

static std::string_view stripBlanks(std::string_view t)
{
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\r'))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r'))
        t.remove_suffix(1);
    return t;
}

std::optional<double> parseDouble(std::string_view text)
{
    text = stripBlanks(text);
    // from_chars accepts a leading minus but no plus, so the plus is dropped here.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
        // Underflow reads as 0 and overflow as infinity, as strtod does.
        const bool negative = text.front() == '-';
        const auto e = text.find_first_of("eE");
        // from_chars leaves `v` unchanged when out of range, so the text decides: "1e-400" has a
        // minus after its e and gives 0, "-1e400" gives minus infinity.
        const bool tiny = e != std::string_view::npos && text.find('-', e) != std::string_view::npos;
        return tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
    }
    // Stopping early is a failure: "12,5" is read up to the comma and gives nothing.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size())
        return std::nullopt;
    return v;
}

std::optional<std::int64_t> parseInt64(std::string_view text)
{
    text = stripBlanks(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int64_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // Out of range gives nothing here, unlike parseDouble.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || text.empty())
        return std::nullopt;
    return v;
}

std::string frenchDecimal(double value, int decimals)
{
    if (!std::isfinite(value))
        return "0";
    const double scale = std::pow(10.0, decimals);
    // Rounded before formatting because fmt sends exact ties to the even digit: 0.125 with two
    // decimals becomes 12.5, then 13, hence "0,13", where fmt alone would give 0.12.
    double rounded = std::round(value * scale) / scale;
    // -0.0 compares equal to 0, so the assignment drops its sign: -0.04 with one decimal gives
    // "0,0".
    if (rounded == 0)
        rounded = 0; // no "-0"
    std::string s = fmt::format("{:.{}f}", rounded, decimals);
    for (auto& ch : s)
        if (ch == '.')
            ch = ',';
    return s;
}

std::string formatFrench(double value, int minFraction, int maxFraction, bool grouping)
{
    using namespace icu::number;
    UErrorCode err = U_ZERO_ERROR;
    auto f = NumberFormatter::withLocale(icu::Locale("fr", "FR"))
                 .precision(Precision::minMaxFraction(minFraction, maxFraction))
                 .roundingMode(UNUM_ROUND_HALFEVEN)
                 .grouping(grouping ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF);
    const icu::UnicodeString u = f.formatDouble(value, err).toString(err);
    // ICU calls do nothing once the code holds a failure, so one check covers both. The fallback
    // has no grouping and always shows `maxFraction` decimals.
    if (U_FAILURE(err))
        return frenchDecimal(value, maxFraction);
    std::string out;
    u.toUTF8String(out);
    return out;
}

} // namespace corvel::Numbers
