#pragma once
// One event to write into the dedicated calendar: what it stands for (its
// identity key), what it shows and when.

#include <optional>
#include <string>

#include "CorvelCore/Platform/Date.h"

namespace corvel {

struct CalendarEvent {
    std::string identityKey;              ///< "corvel:activity/…", "corvel:route/…"; never empty
    std::string title;
    Date startDate;
    Date endDate;
    bool isAllDay = false;
    std::optional<std::string> location;  ///< none when absent
    std::optional<std::string> notes;     ///< before the identity marker is added
    std::optional<std::string> url;       ///< a published web page; already checked to parse

    friend bool operator==(const CalendarEvent&, const CalendarEvent&) = default;
};

} // namespace corvel
