/*
 * Turns raw metres, seconds, dates and names into the short French strings of the raid screen. The
 * functions hold no state and return plain text. A duration or gain for which
 * `Formatters::wholeNumber` yields no value becomes a dash. The date range builds on the
 * single-day text and counts calendar days in the user's time zone.
 */
#include "Corvel/Raid/RaidFormatting.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <cmath>

#include <fmt/format.h>

#include "Corvel/Style/Formatters.h"
#include "CorvelCore/Platform/DateFormatting.h"
#include "CorvelCore/Platform/ZonedCalendar.h"

namespace corvel {

QString raidDistanceText(double metres) { return Formatters::rowDistance(metres); }

QString raidDurationText(double seconds)
{
    // Rounding comes before the split, so 3599.6 s becomes 3600 and reads "1 h 00", not "59 min".
    const auto whole = Formatters::wholeNumber(seconds);
    if (!whole)
        return QStringLiteral("—");
    // Leftover seconds are dropped: 5459 s gives 1 h and 1859 / 60 = 30, hence "1 h 30".
    const long long s = *whole;
    const long long minutes = (s % 3600) / 60;
    if (s < 3600)
        return QString::fromStdString(fmt::format("{} min", minutes));
    return QString::fromStdString(fmt::format("{} h {:02d}", s / 3600, minutes));
}

QString raidGainText(double metres)
{
    const auto whole = Formatters::wholeNumber(metres);
    if (!whole)
        return QStringLiteral("—");
    return QString::fromStdString(fmt::format("{} m", *whole));
}

QString raidDayText(Date date)
{
    return QString::fromStdString(DateFormatting::formatPattern(date, "EEE d MMM yyyy"));
}

std::optional<QString> raidDateRangeText(const Raid& raid)
{
    if (!raid.startDate)
        return std::nullopt;
    const Date start = *raid.startDate;
    // A raid without an end date is treated as ending on its start day, so it reads as one day.
    const Date end = raid.endDate.value_or(start);
    const ZonedCalendar calendar = ZonedCalendar::current();
    const CalendarComponents a = calendar.components(start);
    const CalendarComponents b = calendar.components(end);
    if (a.year == b.year && a.month == b.month && a.day == b.day)
        return raidDayText(start);
    // Counted from midnight to midnight, so the hours of start and end don't matter: 14 June 23:00
    // to 16 June 01:00 is 2 days apart, shown as "3 jours".
    long long days = 0;
    const auto dayA = calendar.startOfDay(a.year, a.month, a.day);
    const auto dayB = calendar.startOfDay(b.year, b.month, b.day);
    // Days of 23 or 25 hours across a change of daylight saving round to whole days.
    if (dayA && dayB)
        days = std::llround((secondsSince1970(*dayB) - secondsSince1970(*dayA)) / 86'400.0);
    return raidDayText(start) + QStringLiteral(" → ") + raidDayText(end) + QStringLiteral(" · ") +
           QString::number(days + 1) + QStringLiteral(" jours");
}

QString participantInitials(std::string_view name)
{
    // Skipping empty parts makes leading or doubled spaces harmless: "  jean  paul martin" gives
    // "JP".
    const QStringList words =
        QString::fromUtf8(name.data(), qsizetype(name.size())).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString out;
    for (qsizetype i = 0; i < words.size() && i < 2; ++i) {
        const QString& word = words[i];
        // One user-perceived character: an accented letter or an emoji counts as one.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
        const qsizetype next = finder.toNextBoundary();
        out += word.left(next > 0 ? next : word.size());
    }
    out = out.toUpper();
    return out.isEmpty() ? QStringLiteral("?") : out;
}

} // namespace corvel
