#pragma once
// The calendar database the export writes into, reduced to what the export
// needs: calendars with their sources, and events found by identifier or by a
// range of start dates. Two backends stand behind it: the desktop's Evolution
// Data Server and, where none answers, one iCalendar file.
//
// Not thread-safe: the export service calls it under its own lock. Failures
// are thrown as CalendarError(underlying) carrying the database's text.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Platform/Date.h"

namespace corvel {

enum class CalendarSourceType { local, calDAV, other };

/// An account or place that holds calendars ("Sur cet ordinateur", a CalDAV account).
struct CalendarSource {
    std::string identifier;
    CalendarSourceType type = CalendarSourceType::other;
    std::string title;

    friend bool operator==(const CalendarSource&, const CalendarSource&) = default;
};

struct CalendarInfo {
    std::string identifier;
    std::string title;
    std::string sourceIdentifier;

    friend bool operator==(const CalendarInfo&, const CalendarInfo&) = default;
};

/// An event as the database holds it. An empty identifier is an event not saved yet.
struct StoredEvent {
    std::string identifier;
    std::string calendarIdentifier;
    std::string title;
    Date startDate;
    Date endDate;
    bool isAllDay = false;
    std::optional<std::string> location;
    std::optional<std::string> url;
    std::optional<std::string> notes;

    friend bool operator==(const StoredEvent&, const StoredEvent&) = default;
};

/// Red, green, blue and alpha in 0…1 (sRGB).
struct CalendarColor {
    double red = 0, green = 0, blue = 0, alpha = 1;

    /// "#RRGGBB", the alpha left out.
    std::string hex() const;
};

class CalendarDatabase {
public:
    virtual ~CalendarDatabase() = default;

    virtual std::optional<CalendarInfo> calendarWithIdentifier(const std::string& identifier) = 0;
    /// The event calendars, in the database's order.
    virtual std::vector<CalendarInfo> eventCalendars() = 0;
    /// Whether events of the calendar can be added, changed and removed.
    virtual bool allowsContentModifications(const CalendarInfo& calendar) = 0;
    virtual std::vector<CalendarSource> sources() = 0;
    /// The source of the calendar new events go to by default, if any.
    virtual std::optional<CalendarSource> defaultCalendarSource() = 0;
    /// Creates and commits a new event calendar; its identifier.
    virtual std::string saveCalendar(const std::string& title, const CalendarColor& color,
                                     const CalendarSource& source) = 0;

    /// The event of that identifier in the calendar, if it holds one.
    virtual std::optional<StoredEvent> eventWithIdentifier(const std::string& identifier,
                                                           const CalendarInfo& calendar) = 0;
    /// The calendar's events whose start lies in [from, to], in the database's order.
    virtual std::vector<StoredEvent> events(const CalendarInfo& calendar, Date from, Date to) = 0;
    /// Creates (empty identifier) or replaces the event, committed at once; its identifier.
    virtual std::string saveEvent(const StoredEvent& event) = 0;
    /// Removes the event (its identifier, in its calendar), committed at once.
    virtual void removeEvent(const StoredEvent& event) = 0;

    /// The desktop's database: Evolution Data Server when its registry answers
    /// on the session bus, otherwise the file "Corvel.ics" in `dataFolder`.
    static std::unique_ptr<CalendarDatabase> openDesktop(const std::filesystem::path& dataFolder);
};

} // namespace corvel
