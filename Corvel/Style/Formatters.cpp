#include "Corvel/Style/Formatters.h"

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
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e18)
        return std::nullopt;
    return std::llround(value);
}

std::optional<std::string> durationText(double seconds)
{
    if (!(seconds >= 60))
        return std::nullopt;
    const auto whole = wholeNumber(seconds);
    if (!whole)
        return std::nullopt;
    const long long minutes = (*whole % 3600) / 60;
    if (*whole < 3600)
        return fmt::format("{} min", minutes);
    return fmt::format("{} h {:02d}", *whole / 3600, minutes);
}

} // namespace corvel::Formatters
