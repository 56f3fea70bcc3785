#pragma once
// The desktop's calendar database: Evolution Data Server over libecal. Events
// written here appear at once in GNOME Calendar, Evolution and the shell's
// clock, and in the CalDAV accounts the user added to the desktop. Sources
// are EDS's top-level sources (the "Sur cet ordinateur" stub, CalDAV and
// other accounts); an event's identifier is its UID.
//
// The registry lives on a thread of its own that runs its GLib main loop, so
// the changes other applications make (a calendar deleted in GNOME Calendar)
// reach it, and its loop cuts off calls that take too long; the blocking
// calls run on the caller's thread.

#include <chrono>
#include <memory>

#include "Corvel/Calendar/CalendarDatabase.h"

namespace corvel {

class EdsCalendarDatabase final : public CalendarDatabase {
public:
    /// How long one call may wait on the calendar service before it fails.
    static constexpr std::chrono::milliseconds defaultCallTimeout{30'000};

    /// Nothing when EDS's libraries are not installed (opened by the first
    /// connection: EdsLibrary) or no registry answers on the session bus.
    /// Every call fails ("Le calendrier ne répond pas …") once it waited
    /// `callTimeout`; a calendar's client is dropped when a call on it fails
    /// or its service dies, and opened again by the next call.
    static std::unique_ptr<EdsCalendarDatabase> connect(std::chrono::milliseconds callTimeout = defaultCallTimeout);
    ~EdsCalendarDatabase() override;

    std::optional<CalendarInfo> calendarWithIdentifier(const std::string& identifier) override;
    std::vector<CalendarInfo> eventCalendars() override;
    bool allowsContentModifications(const CalendarInfo& calendar) override;
    std::vector<CalendarSource> sources() override;
    std::optional<CalendarSource> defaultCalendarSource() override;
    std::string saveCalendar(const std::string& title, const CalendarColor& color,
                             const CalendarSource& source) override;
    std::optional<StoredEvent> eventWithIdentifier(const std::string& identifier,
                                                   const CalendarInfo& calendar) override;
    std::vector<StoredEvent> events(const CalendarInfo& calendar, Date from, Date to) override;
    std::string saveEvent(const StoredEvent& event) override;
    void removeEvent(const StoredEvent& event) override;

    struct State;

private:
    explicit EdsCalendarDatabase(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace corvel
