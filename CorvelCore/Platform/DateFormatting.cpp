/*
 * Turns a Date into localized text through ICU, either from standard styles or from a pattern.
 * Both paths build a fresh formatter for the call, give it a time zone, pass it the instant in
 * milliseconds and convert ICU's UTF-16 result to UTF-8. No formatter is kept between calls, and a
 * formatter that cannot be made yields an empty string.
 */
#include "CorvelCore/Platform/DateFormatting.h"

#include <memory>

#include <unicode/datefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace corvel::DateFormatting {

namespace {

icu::DateFormat::EStyle icuStyle(DateStyle style)
{
    switch (style) {
    case DateStyle::none: return icu::DateFormat::kNone;
    case DateStyle::shortStyle: return icu::DateFormat::kShort;
    case DateStyle::medium: return icu::DateFormat::kMedium;
    case DateStyle::longStyle: return icu::DateFormat::kLong;
    case DateStyle::full: return icu::DateFormat::kFull;
    }
    // Reached just by a value outside the enumeration; that half of the text is then left out.
    return icu::DateFormat::kNone;
}

} // namespace

std::string format(Date date, DateStyle dateStyle, DateStyle timeStyle, std::string_view locale, std::string_view zone)
{
    // The locale is copied into a string because ICU wants a terminated C string, which a view
    // does not promise.
    std::unique_ptr<icu::DateFormat> formatter(icu::DateFormat::createDateTimeInstance(
        icuStyle(dateStyle), icuStyle(timeStyle), icu::Locale::createCanonical(std::string(locale).c_str())));
    if (!formatter)
        return {};
    // The formatter takes ownership of the zone. Without one it keeps the default zone it was
    // created with.
    if (!zone.empty())
        formatter->adoptTimeZone(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(icu::StringPiece(zone.data(), static_cast<int32_t>(zone.size())))));
    icu::UnicodeString text;
    // ICU counts milliseconds since 1970 in a double, so 1.5 seconds becomes 1500.0.
    formatter->format(secondsSince1970(date) * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string formatPattern(Date date, std::string_view pattern, std::string_view locale, std::string_view zone)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
        icu::Locale::createCanonical(std::string(locale).c_str()), status);
    // A malformed pattern can fail here, before the formatter is used.
    if (U_FAILURE(status))
        return {};
    // The host's zone read now, not ICU's default cached at the first use.
    formatter.adoptTimeZone(zone.empty() ? icu::TimeZone::detectHostTimeZone()
                                         : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
                                               icu::StringPiece(zone.data(), static_cast<int32_t>(zone.size())))));
    icu::UnicodeString text;
    formatter.format(secondsSince1970(date) * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace corvel::DateFormatting
