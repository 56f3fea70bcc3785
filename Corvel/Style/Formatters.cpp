/*
 * Turns numbers and dates into the short texts that screens show. The functions that return a
 * QString answer a non-finite figure with a dash, before any cast to an integer; wholeNumber and
 * durationText return nothing instead and leave the choice to the caller. Distances under a
 * kilometre are cut to whole metres, while gains and percentages are rounded. elidedTitle stands
 * apart: it fits a title to a width in pixels, measured with the font metrics it is given.
 */
#include "Corvel/Style/Formatters.h"

#include "CorvelCore/Track/TitleLimit.h"

#include <cmath>

#include <fmt/format.h>

#include "CorvelCore/Platform/DateFormatting.h"

namespace corvel::Formatters {

namespace {

const QString missingValue = QStringLiteral("—");

QString formatterText(const std::string& s) { return QString::fromStdString(s); }

} // namespace

QString rowDistance(double metres)
{
    if (!std::isfinite(metres))
        return missingValue;
    if (metres >= 1000)
        return formatterText(fmt::format("{:.1f} km", metres / 1000));
    // Truncated, so 999.9 reads "999 m" and not "1000 m", a figure that belongs to the kilometre
    // form.
    return formatterText(fmt::format("{} m", static_cast<long long>(std::trunc(metres))));
}

QString rowElevationGain(double metres)
{
    if (!std::isfinite(metres))
        return missingValue;
    return formatterText(fmt::format("{} m D+", static_cast<long long>(std::round(metres))));
}

QString rowDate(Date date) { return formatterText(DateFormatting::formatPattern(date, "d MMM yyyy")); }

QString reviewDate(const std::optional<Date>& date)
{
    if (!date)
        return missingValue;
    return formatterText(DateFormatting::format(*date, DateStyle::medium, DateStyle::shortStyle));
}

QString reviewDistance(double metres)
{
    if (!std::isfinite(metres))
        return missingValue;
    if (metres >= 1000)
        return formatterText(fmt::format("{:.2f} km", metres / 1000));
    return formatterText(fmt::format("{} m", static_cast<long long>(std::trunc(metres))));
}

QString reviewDuration(double seconds)
{
    if (!std::isfinite(seconds))
        return missingValue;
    const auto whole = static_cast<long long>(std::trunc(seconds));
    if (whole < 3600)
        return formatterText(fmt::format("{}m {:02}s", whole / 60, whole % 60));
    // 3725 s gives 1 hour and 125 seconds over, which hold 2 minutes: "1h 02m", the last 5 seconds
    // dropped.
    return formatterText(fmt::format("{}h {:02}m", whole / 3600, (whole % 3600) / 60));
}

QString reviewElevationGain(double metres)
{
    if (!std::isfinite(metres))
        return missingValue;
    return formatterText(fmt::format("{} m", static_cast<long long>(std::round(metres))));
}

QString percent(double fraction)
{
    if (!std::isfinite(fraction))
        return missingValue;
    return formatterText(fmt::format("{} %", static_cast<long long>(std::round(fraction * 100))));
}

std::optional<long long> wholeNumber(double value)
{
    // The limit stays under the largest long long, about 9.22e18, so the rounded value fits.
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e18)
        return std::nullopt;
    return std::llround(value);
}

std::optional<std::string> durationText(double seconds)
{
    // Written as a negation so that NaN, for which >= is false, is refused too. The test comes
    // before the rounding: 59.7 gives nothing, although it would round to 60.
    if (!(seconds >= 60))
        return std::nullopt;
    const auto whole = wholeNumber(seconds);
    if (!whole)
        return std::nullopt;
    const long long minutes = (*whole % 3600) / 60;
    // The hour is decided on the rounded value: 3599.6 becomes 3600 and reads "1 h 00".
    if (*whole < 3600)
        return fmt::format("{} min", minutes);
    return fmt::format("{} h {:02d}", *whole / 3600, minutes);
}

QString elidedTitle(const QFontMetrics& metrics, const QString& title, int width, Qt::TextElideMode mode)
{
    if (metrics.horizontalAdvance(title) <= width)
        return title;
    const std::string utf8 = title.toStdString();
    // The offset counts bytes of the UTF-8 text, so the split is made there, before converting
    // back to QString.
    const std::size_t start = copyMarksStart(utf8);
    const QString marks = QString::fromStdString(utf8.substr(start));
    const int marksWidth = metrics.horizontalAdvance(marks);
    // Marks that leave no room for a few letters of the title are cut with it.
    if (marks.isEmpty() || marksWidth + metrics.horizontalAdvance(QStringLiteral("Mmm…")) > width)
        return metrics.elidedText(title, mode, width);
    const QString base = QString::fromStdString(utf8.substr(0, start));
    // With a width of 200 and marks of 60, the title before them is cut to 140.
    QString cut = metrics.elidedText(base, mode, width - marksWidth);
    // "cols de … (fusion)": the ellipsis follows the last letter kept.
    if (const auto ellipsis = cut.lastIndexOf(QChar(0x2026)); ellipsis > 0 && cut.at(ellipsis - 1).isSpace())
        cut.remove(ellipsis - 1, 1);
    return cut + marks;
}

} // namespace corvel::Formatters
