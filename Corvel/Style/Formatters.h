#pragma once
// The texts of figures that screens share: the library row's distance and
// gain, the import review's date, distance and duration, the percentage of a
// progress label, a duration in hours and minutes. Numbers use a point
// whatever the locale; a value that is not a finite number reads "—", or
// nothing where the caller leaves the figure out.

#include <QFontMetrics>
#include <QString>

#include <optional>
#include <string>

#include "CorvelCore/Platform/Date.h"

namespace corvel::Formatters {

/// Row: from 1000 m "12.3 km", below the whole metres "999 m".
QString rowDistance(double metres);
/// Row: the gain rounded half away from zero, "13 m D+".
QString rowElevationGain(double metres);
/// Row: "5 janv. 2024" in the process's time zone.
QString rowDate(Date date);

/// Import review: "—" without a date, else the medium date and the short time in French.
QString reviewDate(const std::optional<Date>& date);
/// Import review: from 1000 m "1.00 km", below the whole metres "999 m".
QString reviewDistance(double metres);
/// Import review: under an hour "59m 59s", from an hour "1h 00m".
QString reviewDuration(double seconds);
/// Import review: the gain rounded half away from zero, "13 m".
QString reviewElevationGain(double metres);

/// Progress: the nearest whole percent, a half away from zero, "43 %".
QString percent(double fraction);

/// The nearest whole number, halves away from zero; nothing when not finite
/// or beyond ±9·10^18.
std::optional<long long> wholeNumber(double value);
/// From a minute on, rounded to the second: under an hour "2 min", else
/// "1 h 02"; nothing under a minute or when not a number.
std::optional<std::string> durationText(double seconds);

/// A title cut to `width` pixels with "…": the copy marks that end it
/// (" (sens inversé)", " (1/2)"…) stay whole and visible, the title before
/// them is cut; `mode` says where a title without them is cut.
QString elidedTitle(const QFontMetrics& metrics, const QString& title, int width,
                    Qt::TextElideMode mode = Qt::ElideRight);

} // namespace corvel::Formatters
