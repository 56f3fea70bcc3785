#pragma once
// The texts the activity screen makes of an activity's figures. Numbers are
// written with a point whatever the process locale; dates in fr_FR in the
// user's time zone. Pure functions, any thread.

#include <QString>

#include <optional>
#include <string>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/DateFormatting.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/SensorSeries.h"

namespace corvel::ActivityFormatters {

/// Whole seconds (cut toward zero): under an hour "59m 59s", else "2h 03m"
/// (hours not split into days); a value that is not finite reads "—".
QString formatDuration(double seconds);
/// The date in fr_FR with that date style and the short time style.
QString formatFrenchDate(Date date, DateStyle dateStyle);

/// Sailing: "%.2f NM" of metres ÷ 1852; otherwise from 1000 m "%.2f km",
/// below it the whole metres cut toward zero, "999 m".
QString formattedDistance(const ActivitySummary& activity, double metres);
/// Sailing: "%.1f nœuds" of km/h ÷ 1.852; otherwise "%.1f km/h".
QString formattedSpeed(const ActivitySummary& activity, double metresPerSecond);
/// The stored average, followed by " (sur 6.2 km chronométrés)" when it is of
/// the timed stretches only (ActivityStatsCalculator::timedStretch).
QString averageSpeedText(const ActivitySummary& activity);
/// "sur 6.2 km chronométrés" when the stored average is of the timed stretches only; else none.
std::optional<QString> timedStretchText(const ActivitySummary& activity);
/// `sourceApp` when not empty, else the detected source's display name; none when that is empty.
std::optional<QString> deviceName(const ActivitySummary& activity);
/// "Source : <name>", followed by " · <sourceApp trimmed>" when that differs from the name.
QString sourceLine(const ActivitySummary& activity);
/// "Fichier source : GPX · Documents/…".
QString sourceFileLine(const ActivitySummary& activity);
/// "moy 142 · max 175 bpm"; none without heart-rate values.
std::optional<QString> heartRateSummary(const SensorSeries& series);
/// "Génération de la vidéo… 42 %" (the percentage cut toward zero).
QString videoProgressText(double progress);
/// A value rounded half away from zero, without decimals or grouping; "—" when not finite.
QString rounded(double value);

} // namespace corvel::ActivityFormatters
