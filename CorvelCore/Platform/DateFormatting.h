#pragma once
// Dates written for people in a given locale with ICU's standard styles
// ("15 déc. 2026, 04:48" in fr_FR).

#include <string>
#include <string_view>

#include "CorvelCore/Platform/Date.h"

namespace corvel {

enum class DateStyle { none, shortStyle, medium, longStyle, full };

namespace DateFormatting {

/// `date` in `locale` with the date and time styles (none leaves that half
/// out), in the time zone `zone` (an IANA identifier; empty: the user's zone).
std::string format(Date date, DateStyle dateStyle, DateStyle timeStyle, std::string_view locale = "fr_FR",
                   std::string_view zone = {});
/// `date` written with an ICU pattern ("LLLL yyyy", "d MMM yyyy") in `locale`
/// and the time zone `zone` (empty: the process's zone as it is at the call).
std::string formatPattern(Date date, std::string_view pattern, std::string_view locale = "fr_FR",
                          std::string_view zone = {});

} // namespace DateFormatting
} // namespace corvel
