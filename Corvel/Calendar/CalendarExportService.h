#pragma once
// Puts activities, routes, stages and raids into the dedicated calendar
// "Corvel" as events, finds them again and removes them. Each event carries
// its identity key in its notes (the marker "[key]" as the last paragraph);
// the user defaults map each key to the event's identifier, so writing a key
// again updates its event instead of adding a second one.
//
// The operations are coroutines for the main thread: the database calls
// (blocking D-Bus calls on the desktop's calendar) run on the thread pool,
// one element at a time under the service's lock, so two list operations
// interleave only element by element. The `…Now` forms do the same work
// blocking the calling thread (a worker, never the UI thread).
//
// The builders (static) turn a route with its dated stages, a raid with its
// activities and one activity into the events to write.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Corvel/Calendar/CalendarDatabase.h"
#include "Corvel/Calendar/CalendarError.h"
#include "Corvel/Calendar/CalendarEvent.h"
#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Track/ActivityStats.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/Raid.h"

namespace corvel {

class SqliteActivityRepository;

/// The figures of an activity's stored summary, with the all-zero bounding box.
ActivityStats activityStats(const ActivitySummary& summary);

class CalendarExportService {
public:
    static constexpr std::string_view calendarTitle = "Corvel";
    /// How far either side of a record's start the identity marker is looked for.
    static constexpr double markerSearchSeconds = 172'800;

    /// `defaults` must outlive the service.
    CalendarExportService(Settings& defaults, std::unique_ptr<CalendarDatabase> store);
    CalendarExportService(const CalendarExportService&) = delete;
    CalendarExportService& operator=(const CalendarExportService&) = delete;

    /// Over the application's user defaults and the desktop's calendar; made on first use.
    static CalendarExportService& shared();

    /// An event is stored for the key and the dedicated calendar still holds it. Never fails.
    QCoro::Task<bool> hasEvent(std::string identityKey);
    /// This desktop asks no calendar permission: access is granted.
    QCoro::Task<void> requestAccess();
    /// Creates or updates the key's event in the dedicated calendar. Throws CalendarError.
    QCoro::Task<void> upsert(CalendarEvent event);
    /// `upsert` of each in order; stops at the first failure and throws it.
    QCoro::Task<void> upsertEvents(std::vector<CalendarEvent> events);
    /// Removes the key's event when it can be found, and forgets its identifier.
    QCoro::Task<void> removeEvent(std::string identityKey, Date startDate);
    /// `removeEvent` of each in order; stops at the first failure and throws it.
    QCoro::Task<void> removeEvents(std::vector<CalendarEvent> events);

    bool hasEventNow(const std::string& identityKey);
    void upsertNow(const CalendarEvent& event);
    void removeEventNow(const std::string& identityKey, Date startDate);
    /// The keys starting with `prefix` whose event identifier is remembered.
    std::vector<std::string> rememberedKeysNow(std::string_view prefix);

    /// "[" key "]".
    static std::string identityMarker(std::string_view identityKey);
    /// The source a new dedicated calendar goes to: the CalDAV source titled
    /// "iCloud" (any case), else the default calendar's, else the first local
    /// one, else the first; nothing when there is no source.
    static std::optional<CalendarSource> chooseSource(const std::vector<CalendarSource>& sources,
                                                      const std::optional<CalendarSource>& defaultSource);

    // ---- Builders

    /// The stage events in stage order and then the route's, the single route
    /// event of a one-stage route, or nothing when no stage is dated.
    static QCoro::Task<std::vector<CalendarEvent>> routeEvents(ActivitySummary route,
                                                               SqliteActivityRepository& repository);
    /// One event per activity in the given order, then the raid's; nothing without activities.
    static QCoro::Task<std::vector<CalendarEvent>> raidEvents(Raid raid, std::vector<ActivitySummary> activities,
                                                              SqliteActivityRepository& repository);
    static std::vector<CalendarEvent> routeEventsNow(const ActivitySummary& route,
                                                     SqliteActivityRepository& repository);
    static std::vector<CalendarEvent> raidEventsNow(const Raid& raid, const std::vector<ActivitySummary>& activities,
                                                    SqliteActivityRepository& repository);
    /// Type name, distance, time, speed and heart-rate lines, then the extra lines.
    static std::string eventNotes(ActivityType type, const ActivityStats& stats,
                                  const std::vector<std::string>& extraLines);
    /// Midnight starting the day after the one holding `date`, in the user's time zone.
    static Date startOfNextDay(Date date);
    /// The end of an activity's event: its end when later than its start, else
    /// its start plus the larger of an hour and its duration.
    static Date activityEventEnd(const ActivitySummary& activity);

private:
    using EventIds = std::map<std::string, std::string, std::less<>>;

    CalendarInfo dedicatedCalendar();
    std::optional<StoredEvent> existingEvent(const std::string& identityKey, Date date, const CalendarInfo& calendar);
    /// The stored dictionary, parsed again only when its text changed.
    const EventIds& storedEventIds();
    std::optional<std::string> storedEventIdentifier(const std::string& identityKey);
    void setStoredEventIdentifier(const std::string& identityKey, const std::optional<std::string>& identifier);

    Settings& defaults_;
    std::unique_ptr<CalendarDatabase> store_;
    std::mutex mutex_; // one database call sequence at a time
    // Under mutex_: the stored dictionary's text as last read or written, and its parse.
    std::string eventIdsText_;
    EventIds eventIds_;
};

} // namespace corvel
