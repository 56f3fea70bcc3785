#include "CorvelCore/Import/XmlValues.h"

#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "CorvelCore/Platform/UtcCalendar.h"

namespace corvel::XmlValues {

std::string_view localName(std::string_view qualifiedName) noexcept
{
    const auto colon = qualifiedName.find(':');
    return colon == std::string_view::npos ? qualifiedName : qualifiedName.substr(colon + 1);
}

const char* localNameAt(const char* qualifiedName) noexcept
{
    for (const char* p = qualifiedName; *p; ++p) {
        if (*p == ':')
            return p + 1;
    }
    return qualifiedName;
}

namespace {

bool isSpaceOrNewline(char32_t c) noexcept
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

unsigned char byteAt(std::string_view t, std::size_t i) noexcept { return static_cast<unsigned char>(t[i]); }

// Length of the white-space character at the front, 0 when there is none.
std::size_t leadingSpace(std::string_view t) noexcept
{
    if (t.empty())
        return 0;
    const unsigned char b0 = byteAt(t, 0);
    if (b0 < 0x80)
        return isSpaceOrNewline(b0) ? 1 : 0;
    if ((b0 & 0xE0) == 0xC0 && t.size() >= 2) {
        const char32_t c = (char32_t(b0 & 0x1F) << 6) | (byteAt(t, 1) & 0x3F);
        return isSpaceOrNewline(c) ? 2 : 0;
    }
    if ((b0 & 0xF0) == 0xE0 && t.size() >= 3) {
        const char32_t c = (char32_t(b0 & 0x0F) << 12) | (char32_t(byteAt(t, 1) & 0x3F) << 6) | (byteAt(t, 2) & 0x3F);
        return isSpaceOrNewline(c) ? 3 : 0;
    }
    return 0;
}

// Length of the white-space character at the back, 0 when there is none.
std::size_t trailingSpace(std::string_view t) noexcept
{
    if (t.empty())
        return 0;
    const std::size_t n = t.size();
    if (byteAt(t, n - 1) < 0x80)
        return isSpaceOrNewline(byteAt(t, n - 1)) ? 1 : 0;
    for (std::size_t len = 2; len <= 3 && len <= n; ++len) {
        if ((byteAt(t, n - len) & 0xC0) != 0x80)
            return leadingSpace(t.substr(n - len)) == len ? len : 0;
    }
    return 0;
}

bool digits(std::string_view t, std::size_t pos, std::size_t count, int& out) noexcept
{
    if (pos + count > t.size())
        return false;
    int v = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (t[i] < '0' || t[i] > '9')
            return false;
        v = v * 10 + (t[i] - '0');
    }
    out = v;
    return true;
}

} // namespace

std::string_view trimmedAtEnds(std::string_view text) noexcept
{
    while (std::size_t n = leadingSpace(text))
        text.remove_prefix(n);
    while (std::size_t n = trailingSpace(text))
        text.remove_suffix(n);
    return text;
}

namespace {

// The plain decimals of track files ("45.1234567", "-3", "1012.4"): at most
// 15 digits and no exponent. Both the digits as an integer and the power of
// ten are exact doubles, so one division rounds correctly, giving the same
// value as the general path, without it.
std::optional<double> plainDecimal(std::string_view text) noexcept
{
    static constexpr double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = *p == '-';
    if (negative || *p == '+')
        ++p;
    const auto digit = [](char c) { return static_cast<unsigned>(static_cast<unsigned char>(c) - '0'); };
    std::uint64_t digits = 0;
    // A run of digits, two at a time: half the steps that wait on the last.
    const auto run = [&] {
        const char* const from = p;
        for (; end - p >= 2 && digit(p[0]) < 10 && digit(p[1]) < 10; p += 2)
            digits = digits * 100 + digit(p[0]) * 10 + digit(p[1]);
        if (p < end && digit(*p) < 10)
            digits = digits * 10 + digit(*p++);
        return static_cast<std::size_t>(p - from);
    };
    std::size_t count = run();
    std::size_t fraction = 0;
    if (p < end && *p == '.') {
        ++p;
        fraction = run();
        count += fraction;
    }
    if (p != end || count == 0 || count > 15)
        return std::nullopt;
    // Below 10^15, so the signed conversion (one instruction) is exact too.
    const auto whole = static_cast<double>(static_cast<std::int64_t>(digits));
    const double value = fraction == 0 ? whole : whole / powers[fraction];
    return negative ? -value : value;
}

} // namespace

std::optional<double> number(std::string_view text) noexcept
{
    if (text.empty())
        return std::nullopt;
    if (const auto plain = plainDecimal(text))
        return plain;
    bool negative = false;
    std::string_view rest = text;
    if (rest.front() == '+' || rest.front() == '-') {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    if (rest.empty() || rest.front() == '+' || rest.front() == '-')
        return std::nullopt;
    auto format = std::chars_format::general;
    if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
        rest.remove_prefix(2);
        format = std::chars_format::hex;
        if (rest.empty() || !(std::isxdigit(static_cast<unsigned char>(rest.front())) || rest.front() == '.'))
            return std::nullopt;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value, format);
    if (end != rest.data() + rest.size())
        return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Beyond the range of a double: what strtod gives (infinity or zero).
        const auto e = rest.find_first_of(format == std::chars_format::hex ? "pP" : "eE");
        const bool tiny = e != std::string_view::npos && e + 1 < rest.size() && rest[e + 1] == '-';
        value = tiny ? 0.0 : HUGE_VAL;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<double> finiteNumber(std::string_view text) noexcept
{
    const auto v = number(text);
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    return v;
}

std::optional<double> latitude(std::string_view text) noexcept
{
    const auto v = finiteNumber(text);
    return v && *v >= -90.0 && *v <= 90.0 ? v : std::nullopt;
}

std::optional<double> longitude(std::string_view text) noexcept
{
    const auto v = finiteNumber(text);
    return v && *v >= -180.0 && *v <= 180.0 ? v : std::nullopt;
}

namespace {

struct Fields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The eight bytes at p, the first in the lowest byte.
std::uint64_t eightBytes(const char* p) noexcept
{
    std::uint64_t w = 0;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// "YYYY-MM-DDTHH:MM:SS" at the front of t (19 bytes or more), a byte at a time.
bool headByBytes(std::string_view t, Fields& f) noexcept
{
    return digits(t, 0, 4, f.year) && t.size() >= 19 && t[4] == '-' && digits(t, 5, 2, f.month) && t[7] == '-'
        && digits(t, 8, 2, f.day) && t[10] == 'T' && digits(t, 11, 2, f.hour) && t[13] == ':'
        && digits(t, 14, 2, f.minute) && t[16] == ':' && digits(t, 17, 2, f.second);
}

// The same, eight bytes at a time: one time a point, read as three words
// ("YYYY-MM-", "DDTHH:MM", "HH:MM:SS") checked against their layout at once.
bool headByWords(std::string_view t, Fields& f) noexcept
{
    // Each word: the bytes that must be digits, and the separators' own bytes.
    struct Layout {
        std::uint64_t digitBytes;
        std::uint64_t separators;
    };
    constexpr auto layout = [](const char (&pattern)[9]) {
        Layout l{0, 0};
        for (int i = 0; i < 8; ++i) {
            const auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(pattern[i]));
            if (pattern[i] == 'd')
                l.digitBytes |= std::uint64_t{0xFF} << (8 * i);
            else
                l.separators |= byte << (8 * i);
        }
        return l;
    };
    constexpr Layout dateWord = layout("dddd-dd-");
    constexpr Layout dayAndTimeWord = layout("ddTdd:dd");
    constexpr Layout timeWord = layout("dd:dd:dd");
    constexpr std::uint64_t zeros = 0x3030303030303030u;
    constexpr std::uint64_t lows = 0x0101010101010101u;
    // The digit values (0…9) at the digit bytes and zeros elsewhere, when
    // every digit byte is one and every separator is as laid out.
    const auto values = [](std::uint64_t w, Layout l, std::uint64_t& out) {
        const std::uint64_t v = (w ^ zeros) & l.digitBytes;
        // A byte above 9 (or of 0x80 and up) sets its top bit here; a carry
        // out of such a byte only reaches a word already refused.
        const bool allDigits = (((v + 0x76 * lows) | v) & 0x80 * lows) == 0;
        out = v;
        return allDigits && (w & ~l.digitBytes) == l.separators;
    };
    std::uint64_t a = 0, b = 0, c = 0;
    if (!values(eightBytes(t.data()), dateWord, a) || !values(eightBytes(t.data() + 8), dayAndTimeWord, b)
        || !values(eightBytes(t.data() + 11), timeWord, c))
        return false;
    // Each byte with the one after it as two digits (at most 99: no carry).
    const auto pairs = [](std::uint64_t v) { return v * 10 + (v >> 8); };
    const auto at = [](std::uint64_t v, int byte) { return static_cast<int>((v >> (8 * byte)) & 0xFF); };
    a = pairs(a);
    b = pairs(b);
    c = pairs(c);
    f.year = at(a, 0) * 100 + at(a, 2);
    f.month = at(a, 5);
    f.day = at(b, 0);
    f.hour = at(c, 0);
    f.minute = at(c, 3);
    f.second = at(c, 6);
    return true;
}

} // namespace

std::optional<Date> time(std::string_view t) noexcept
{
    Fields f;
    const bool read = std::endian::native == std::endian::little && t.size() >= 19 ? headByWords(t, f) : headByBytes(t, f);
    if (!read)
        return std::nullopt;
    const int year = f.year, month = f.month, day = f.day, hour = f.hour, minute = f.minute, second = f.second;
    // Every month has 28 days: only a later day needs its month's length.
    if (month < 1 || month > 12 || day < 1 || (day > 28 && day > UtcCalendar::daysInMonth(year, month)) || hour > 23
        || minute > 59 || second > 59)
        return std::nullopt;
    std::size_t pos = 19;
    double fraction = 0;
    if (pos < t.size() && t[pos] == '.') {
        ++pos;
        const std::size_t first = pos;
        double scale = 0.1;
        while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
            fraction += (t[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == first)
            return std::nullopt;
    }
    // GPX times are UTC: one written without a zone designator is read so.
    int offsetMinutes = 0;
    if (pos < t.size() && t[pos] == 'Z') {
        ++pos;
    } else if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) {
        const int sign = t[pos] == '-' ? -1 : 1;
        int oh = 0, om = 0;
        if (!digits(t, pos + 1, 2, oh))
            return std::nullopt;
        std::size_t m = pos + 3;
        if (m < t.size() && t[m] == ':')
            ++m;
        if (!digits(t, m, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offsetMinutes = sign * (oh * 60 + om);
        pos = m + 2;
    }
    if (pos != t.size())
        return std::nullopt;
    // The times of a file mostly fall on the day of the time before: that
    // day's count is kept.
    struct Day {
        int year = 0, month = 0, day = 0;
        std::int64_t days = 0;
    };
    thread_local Day last;
    if (day != last.day || month != last.month || year != last.year)
        last = Day{year, month, day, UtcCalendar::daysFromCivil(year, month, day)};
    const Date local = UtcCalendar::dateOnDay(last.days, hour, minute, second + fraction);
    const Date instant = addSeconds(local, -60.0 * offsetMinutes);
    // The least 32-bit count of seconds since 1970 (1901-12-13T20:45:52Z) is
    // what some devices write for a time they do not have.
    constexpr double noTimeSeconds = -2147483648.0;
    const double seconds = secondsSince1970(instant);
    if (seconds >= noTimeSeconds && seconds < noTimeSeconds + 1) // that second, whatever its fraction
        return std::nullopt;
    return instant;
}

bool isValidUtf8(std::string_view bytes) noexcept
{
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const unsigned char b = byteAt(bytes, i);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        char32_t c = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            c = b & 0x07;
        } else {
            return false;
        }
        if (i + len > n)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            const unsigned char cb = byteAt(bytes, i + k);
            if ((cb & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (cb & 0x3F);
        }
        if ((len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

} // namespace corvel::XmlValues
