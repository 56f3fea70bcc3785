#pragma once
// The short texts of the raid screen: distances, durations, gains, the French
// day of a date, the span of a raid's dates and a participant's initials.
// Numbers use a point whatever the locale.

#include <QString>

#include <optional>
#include <string_view>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Track/Raid.h"

namespace corvel {

/// From 1000 m "12.3 km" (one decimal), below the whole metres truncated, "999 m".
QString raidDistanceText(double metres);
/// Rounded to the second, halves away from zero: under an hour "59 min", else "1 h 00".
QString raidDurationText(double seconds);
/// The gain rounded half away from zero, "1235 m".
QString raidGainText(double metres);
/// "sam. 14 juin 2025": abbreviated French weekday and month, in the user's time zone.
QString raidDayText(Date date);
/// None without a start date; one day when start and end fall on the same day;
/// else "start → end · n jours", n counting both days.
std::optional<QString> raidDateRangeText(const Raid& raid);
/// The first character of the first two space-separated words, in upper
/// case; "?" when there is none.
QString participantInitials(std::string_view name);

} // namespace corvel
