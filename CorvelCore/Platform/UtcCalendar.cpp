/*
 * Converts between instants, civil dates and their texts, with a count of days since 1970-01-01 as
 * the common middle term. Two integer routines map a civil date to that count and back. Splitting
 * an instant into components floors it to a day and a second of the day, then derives the weekday
 * and ISO week from the day count. The formatter rounds before it splits. Both parsers check shape
 * and ranges first and only then do the arithmetic, because the day count itself accepts
 * out-of-range values.
 */
#include "CorvelCore/Platform/UtcCalendar.h"

#include <cmath>

#include <fmt/format.h>

namespace corvel::UtcCalendar {

// Howard Hinnant's days-from-civil algorithm (public domain formulation).
std::int64_t daysFromCivil(int year, int month, int day) noexcept
{
    std::int64_t y = year;
    std::int64_t m = month;
    // Normalise months outside 1–12.
    y += (m - 1) >= 0 ? (m - 1) / 12 : -((12 - m) / 12);
    // Month 13 becomes January of the next year and month 0 December of the year before. The extra
    // `+ 12` is needed because `%` keeps the sign of a negative left side.
    m = ((m - 1) % 12 + 12) % 12 + 1;
    // Years are counted from March here, so a leap day comes last and does not shift the other
    // months. January and February therefore belong to the previous year.
    y -= m <= 2 ? 1 : 0;
    // Subtracting 399 turns truncating division into floor for negative years: year -1 falls in
    // era -1, which keeps `yoe` within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (m + 9) % 12;
    // `(153 * mp + 2) / 5` is the number of days before the month, counted from March: 0 for
    // March, 31 for April, 61 for May. `day` is simply added, so a day past the month's end runs
    // on into the next.
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01, `era` is 4, `yoe` 369, `doy` 306 and `doe` 135080; 4 * 146097 + 135080 -
    // 719468 gives 0.
    return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t z, int& year, int& month, int& day) noexcept
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. On the last day of an era, 146096 - 100 + 4
    // - 1 = 145999, which gives year 399 and not 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the month formula of daysFromCivil: day 30 gives `mp` 0 (31 March) and day 31 gives
    // `mp` 1 (1 April).
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February go back to the civil year they were taken from.
    year = static_cast<int>(y + (m <= 2 ? 1 : 0));
    month = static_cast<int>(m);
    day = static_cast<int>(d);
}

bool isLeapYear(int year) noexcept
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) noexcept
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && isLeapYear(year))
        return 29;
    return days[(month - 1 + 12) % 12];
}

static int isoWeekday(std::int64_t days) noexcept
{
    // 1970-01-01 was a Thursday (ISO 4).
    const std::int64_t w = ((days + 3) % 7 + 7) % 7; // 0 = Monday
    return static_cast<int>(w) + 1;
}

CalendarComponents components(Date d) noexcept
{
    const double s = secondsSince1970(d);
    // Floor, not truncation, keeps the fraction from being negative: -0.5 becomes second -1 and
    // fraction 0.5, which is 1969-12-31T23:59:59.5.
    const double whole = std::floor(s);
    CalendarComponents c;
    c.fraction = s - whole;
    const auto total = static_cast<std::int64_t>(whole);
    std::int64_t days = total / 86400;
    std::int64_t rem = total % 86400;
    // Integer division rounds toward zero, so a negative remainder borrows one day.
    if (rem < 0) {
        rem += 86400;
        days -= 1;
    }
    civilFromDays(days, c.year, c.month, c.day);
    c.hour = static_cast<int>(rem / 3600);
    c.minute = static_cast<int>((rem % 3600) / 60);
    c.second = static_cast<int>(rem % 60);
    c.weekday = isoWeekday(days);
    c.ordinalDay = static_cast<int>(days - daysFromCivil(c.year, 1, 1)) + 1;
    // ISO week: the week with the year's first Thursday is week 1.
    const std::int64_t thursday = days - (c.weekday - 1) + 3;
    int ty = 0, tm = 0, td = 0;
    civilFromDays(thursday, ty, tm, td);
    c.isoWeekYear = ty;
    c.isoWeek = static_cast<int>((thursday - daysFromCivil(ty, 1, 1)) / 7) + 1;
    return c;
}

Date date(int year, int month, int day, int hour, int minute, double second) noexcept
{
    return dateOnDay(daysFromCivil(year, month, day), hour, minute, second);
}

Date dateOnDay(std::int64_t days, int hour, int minute, double second) noexcept
{
    // Nothing is range-checked: hour 24 or second 60 carries on into the next day or minute.
    return dateFromSeconds(static_cast<double>(days) * 86400.0 + hour * 3600.0 + minute * 60.0 + second);
}

Date startOfDay(Date d) noexcept
{
    const double s = secondsSince1970(d);
    return dateFromSeconds(std::floor(s / 86400.0) * 86400.0);
}

std::string formatRfc3339(Date d, int fractionDigits)
{
    double s = secondsSince1970(d);
    if (fractionDigits > 0) {
        const double scale = std::pow(10.0, fractionDigits);
        // Rounding before the split lets the carry reach every field: 23:59:59.9996 with three
        // digits becomes 00:00:00.000 of the next day.
        s = std::round(s * scale) / scale;
    } else {
        s = std::round(s);
    }
    const CalendarComponents c = components(dateFromSeconds(s));
    std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", c.year, c.month, c.day,
                                  c.hour, c.minute, c.second);
    if (fractionDigits > 0) {
        const double scale = std::pow(10.0, fractionDigits);
        auto frac = static_cast<long long>(std::llround(c.fraction * scale));
        // A fraction just under 1 may still round up to `scale`, which would print one digit too
        // many.
        if (frac >= static_cast<long long>(scale))
            frac = static_cast<long long>(scale) - 1;
        out += fmt::format(".{:0{}d}", frac, fractionDigits);
    }
    out += 'Z';
    return out;
}

namespace {

bool digits(std::string_view t, std::size_t pos, std::size_t n, int& out) noexcept
{
    // This bounds check lets callers pass a position past the end. `out` is written only on
    // success.
    if (pos + n > t.size())
        return false;
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char ch = t[pos + i];
        if (ch < '0' || ch > '9')
            return false;
        v = v * 10 + (ch - '0');
    }
    out = v;
    return true;
}

} // namespace

std::optional<Date> parseRfc3339(std::string_view t) noexcept
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // The length is tested before the first direct index, and the fixed part ends at index 18.
    if (!digits(t, 0, 4, y) || t.size() < 19 || t[4] != '-' || !digits(t, 5, 2, mo) || t[7] != '-'
        || !digits(t, 8, 2, d) || (t[10] != 'T' && t[10] != 't' && t[10] != ' ')
        || !digits(t, 11, 2, h) || t[13] != ':' || !digits(t, 14, 2, mi) || t[16] != ':'
        || !digits(t, 17, 2, s))
        return std::nullopt;
    // The month is checked before daysInMonth uses it. Second 60 is allowed for leap seconds and
    // lands on the start of the next minute.
    if (mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59 || s > 60)
        return std::nullopt;
    std::size_t pos = 19;
    double fraction = 0;
    if (pos < t.size() && (t[pos] == '.' || t[pos] == ',')) {
        ++pos;
        double scale = 0.1;
        const std::size_t start = pos;
        while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
            // Each digit weighs a tenth of the one before, so ".25" adds 0.2 and 0.05. A separator
            // without digits is refused below.
            fraction += (t[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start)
            return std::nullopt;
    }
    double offset = 0;
    if (pos < t.size()) {
        const char z = t[pos];
        if (z == 'Z' || z == 'z') {
            ++pos;
        } else if (z == '+' || z == '-') {
            int oh = 0, om = 0;
            if (!digits(t, pos + 1, 2, oh))
                return std::nullopt;
            std::size_t next = pos + 3;
            if (next < t.size() && t[next] == ':')
                ++next;
            // The minutes may be missing: "+02" is read as two hours.
            if (next < t.size()) {
                if (!digits(t, next, 2, om))
                    return std::nullopt;
                next += 2;
            }
            if (oh > 23 || om > 59)
                return std::nullopt;
            // The offset is later subtracted to reach UTC: 08:30:00+02:00 is 06:30:00Z.
            offset = (oh * 3600.0 + om * 60.0) * (z == '+' ? 1 : -1);
            pos = next;
        } else {
            return std::nullopt;
        }
    }
    // Trailing characters refuse the whole text.
    if (pos != t.size())
        return std::nullopt;
    const double base = static_cast<double>(daysFromCivil(y, mo, d)) * 86400.0 + h * 3600.0
        + mi * 60.0 + s;
    return dateFromSeconds(base + fraction - offset);
}

namespace {

int monthNamed(std::string_view name) noexcept
{
    static constexpr std::string_view months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The match is case-sensitive. An unknown name gives 0, which parseHttpDate refuses after its
    // branches join.
    for (int i = 0; i < 12; ++i)
        if (name == months[i])
            return i + 1;
    return 0;
}

/// "HH:MM:SS" at `pos`.
bool clockAt(std::string_view t, std::size_t pos, int& h, int& mi, int& s) noexcept
{
    // Checks only the shape; the caller checks the ranges.
    return digits(t, pos, 2, h) && pos + 8 <= t.size() && t[pos + 2] == ':' && digits(t, pos + 3, 2, mi)
        && t[pos + 5] == ':' && digits(t, pos + 6, 2, s);
}

} // namespace

std::optional<Date> parseHttpDate(std::string_view t) noexcept
{
    while (!t.empty() && t.front() == ' ')
        t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ')
        t.remove_suffix(1);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    const std::size_t comma = t.find(',');
    if (comma != std::string_view::npos) {
        std::string_view rest = t.substr(comma + 1);
        if (rest.empty() || rest.front() != ' ')
            return std::nullopt;
        rest.remove_prefix(1);
        // The exact size makes the fixed positions valid to index.
        if (rest.size() == 24 && rest[2] == ' ' && rest[6] == ' ' && rest[11] == ' ' && rest.substr(20) == " GMT") {
            // IMF-fixdate: "06 Nov 1994 08:49:37 GMT".
            mo = monthNamed(rest.substr(3, 3));
            if (!digits(rest, 0, 2, d) || !digits(rest, 7, 4, y) || !clockAt(rest, 12, h, mi, s))
                return std::nullopt;
        } else if (rest.size() == 22 && rest[2] == '-' && rest[6] == '-' && rest[9] == ' '
                   && rest.substr(18) == " GMT") {
            // RFC 850: "06-Nov-94 08:49:37 GMT", the century the nearest to now.
            mo = monthNamed(rest.substr(3, 3));
            if (!digits(rest, 0, 2, d) || !digits(rest, 7, 2, y) || !clockAt(rest, 10, h, mi, s))
                return std::nullopt;
            const int thisYear = components(now()).year;
            // Places the year in the current century, then shifts it if it is over 50 years away.
            // In 2024, 94 becomes 2094, exceeds 2074 and ends as 1994.
            y += thisYear - thisYear % 100;
            if (y > thisYear + 50)
                y -= 100;
            else if (y < thisYear - 50)
                y += 100;
        } else {
            return std::nullopt;
        }
    } else if (t.size() == 24 && t[3] == ' ' && t[7] == ' ' && t[10] == ' ' && t[19] == ' ') {
        // asctime: "Sun Nov  6 08:49:37 1994", the day padded with a space.
        mo = monthNamed(t.substr(4, 3));
        // With a padded day only the digit at position 9 is passed on, since digits() refuses
        // spaces.
        const std::string_view day = t[8] == ' ' ? t.substr(9, 1) : t.substr(8, 2);
        if (!digits(day, 0, day.size(), d) || !clockAt(t, 11, h, mi, s) || !digits(t, 20, 4, y))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (mo == 0 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59 || s > 60)
        return std::nullopt;
    return date(y, mo, d, h, mi, s);
}

} // namespace corvel::UtcCalendar
