#pragma once
// The failures of the calendar export, each with the sentence shown to the user.

#include <string>
#include <string_view>

#include "CorvelCore/Platform/ComponentError.h"

namespace corvel {

enum class CalendarErrorKind {
    underlying,   ///< the calendar database failed; the detail is its description
    accessDenied,
    noSource,
};

std::string_view errorKindName(CalendarErrorKind kind) noexcept;

using CalendarError = ComponentError<CalendarErrorKind>;

/// The French sentence for the user: the database's own text for `underlying`.
std::string localizedDescription(const CalendarError& error);

} // namespace corvel
