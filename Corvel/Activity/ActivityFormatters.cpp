/*
 * Writes an activity's figures as the short French texts of the screen, each with its unit. Values
 * that are not finite are caught before any conversion to a whole number, and most read as a dash.
 * Sailing switches both distance and speed to nautical units, and texts built on those two, such
 * as the timed stretch and the average speed, follow without a test of their own.
 */
#include "Corvel/Activity/ActivityFormatters.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "Corvel/Style/Formatters.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/Text.h"
#include "CorvelCore/Track/ActivitySource.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"

namespace corvel::ActivityFormatters {

namespace {

// Decodes the bytes as UTF-8, which the accents and the "·" in these texts rely on.
QString activityText(const std::string& s) { return QString::fromStdString(s); }

bool isSailing(const ActivitySummary& activity) { return rawValue(activity.activityType) == "sailing"; }

} // namespace

QString formatDuration(double seconds)
{
    // Beyond ±2^62 seconds a whole number no longer holds the value.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 4.6e18)
        return QStringLiteral("—");
    // The check above also protects this cast, which is undefined for NaN or a value out of range.
    // 3599.9 is cut to 3599 and reads "59m 59s"; 7384 reads "2h 03m".
    const auto s = static_cast<long long>(std::trunc(seconds));
    if (s < 3600)
        return activityText(fmt::format("{}m {:02}s", (s % 3600) / 60, s % 60));
    return activityText(fmt::format("{}h {:02}m", s / 3600, (s % 3600) / 60));
}

QString formatFrenchDate(Date date, DateStyle dateStyle)
{
    return activityText(DateFormatting::format(date, dateStyle, DateStyle::shortStyle, "fr_FR"));
}

QString formattedDistance(const ActivitySummary& activity, double metres)
{
    if (!std::isfinite(metres))
        return QStringLiteral("—");
    // Tested before the 1000 m limit, so short sailing distances stay in nautical miles too: 500 m
    // reads "0.27 NM".
    if (isSailing(activity))
        return activityText(Numbers::formatFixed(metres / 1852.0, 2) + " NM");
    // The limit is applied to the unrounded value: 999.9 reads "999 m", never "1000 m".
    if (metres >= 1000)
        return activityText(Numbers::formatFixed(metres / 1000.0, 2) + " km");
    return activityText(fmt::format("{} m", static_cast<long long>(std::trunc(metres))));
}

QString formattedSpeed(const ActivitySummary& activity, double metresPerSecond)
{
    if (!std::isfinite(metresPerSecond))
        return QStringLiteral("—");
    // 10 m/s is 36.0 km/h, or 19.4 knots once divided by 1.852.
    const double kmh = metresPerSecond * 3.6;
    if (isSailing(activity))
        return activityText(Numbers::formatFixed(kmh / 1.852, 1)) + QStringLiteral(" nœuds");
    return activityText(Numbers::formatFixed(kmh, 1) + " km/h");
}

std::optional<QString> timedStretchText(const ActivitySummary& activity)
{
    const auto timed = ActivityStatsCalculator::timedStretch(activity.distance, activity.movingDuration, activity.avgSpeed);
    if (!timed)
        return std::nullopt;
    // Goes through formattedDistance so that the stretch has the same unit as the activity's
    // distance.
    return QStringLiteral("sur ") + formattedDistance(activity, *timed) + QStringLiteral(" chronométrés");
}

// Joins on one line what statsTiles keeps apart as a tile's value and its detail.
QString averageSpeedText(const ActivitySummary& activity)
{
    const QString speed = formattedSpeed(activity, activity.avgSpeed);
    const std::optional<QString> timed = timedStretchText(activity);
    return timed ? speed + QStringLiteral(" (") + *timed + QStringLiteral(")") : speed;
}

std::optional<QString> deviceName(const ActivitySummary& activity)
{
    // Returned as stored, without trimming, unlike in sourceLine.
    if (activity.sourceApp && !activity.sourceApp->empty())
        return activityText(*activity.sourceApp);
    const std::string name = displayName(ActivitySource::fromSourceApp(activity.sourceApp));
    if (name.empty())
        return std::nullopt;
    return activityText(name);
}

QString sourceLine(const ActivitySummary& activity)
{
    const std::string name = displayName(ActivitySource::fromSourceApp(activity.sourceApp));
    if (activity.sourceApp) {
        const std::string trimmed = Text::trimmed(*activity.sourceApp);
        // A blank sourceApp, or one equal to the name once trimmed, adds nothing, so the name is
        // not written twice. The comparison is case-sensitive.
        if (!trimmed.empty() && trimmed != name)
            return activityText("Source : " + name + " · " + trimmed);
    }
    return activityText("Source : " + name);
}

QString sourceFileLine(const ActivitySummary& activity)
{
    // Only the format is put in capitals; the file name keeps its own case.
    QString format = activityText(std::string(rawValue(activity.sourceFileFormat))).toUpper();
    return QStringLiteral("Fichier source : ") + format + QStringLiteral(" · ") + activityText(activity.sourceFileName);
}

std::optional<QString> heartRateSummary(const SensorSeries& series)
{
    const SensorSeries::AverageAndMax stats = series.heartRateStats();
    // Leaves before the average and maximum are read, as they describe nothing without values.
    if (stats.isEmpty)
        return std::nullopt;
    return QStringLiteral("moy ") + rounded(stats.average) + QStringLiteral(" · max ") + rounded(stats.maximum)
           + QStringLiteral(" bpm");
}

QString videoProgressText(double progress)
{
    // Progress that is not finite counts as 0, and the clamp keeps the text within 0 to 100.
    // Cutting rather than rounding makes 0.999 read 99, so the end is not announced early.
    const double percent = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) * 100.0 : 0.0;
    return QStringLiteral("Génération de la vidéo… ") + QString::number(static_cast<int>(std::trunc(percent)))
           + QStringLiteral(" %");
}

QString rounded(double value)
{
    // An absent whole number becomes the dash, so callers can add their unit without checking
    // first.
    const std::optional<long long> whole = Formatters::wholeNumber(value);
    return whole ? QString::number(*whole) : QStringLiteral("—");
}

} // namespace corvel::ActivityFormatters
