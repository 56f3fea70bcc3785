// The raid and its stages in the calendar: the state shown and the toggle that puts them in or
// takes them out.
#include "Corvel/Raid/RaidScreenModel.h"

#include <set>
#include <string>

#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Services/AppServices.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

// Finds out whether the shown raid has an event in the calendar, and writes or removes the events
// of the raid and its stages. The service is obtained once, off the main thread, and kept in
// calendar_; when that yields nothing, the pointer stays null and the next call tries again. Each
// coroutine copies alive_ before its first wait and checks it after every wait, since the
// destructor sets it to false and members must not be touched from then on. calendarSaved_ holds
// the last known state and decides which way the toggle goes.
QCoro::Task<CalendarExportService*> RaidScreenModel::calendarService()
{
    if (!calendar_) {
        // The screen may close while the calendar service is being made.
        auto alive = alive_;
        auto future = offMainThread([getter = calendarGetter_] { return &getter(); });
        auto outcome = co_await future;
        if (!*alive)
            co_return nullptr;
        if (outcome.value)
            calendar_ = *outcome.value;
    }
    co_return calendar_;
}

QCoro::Task<> RaidScreenModel::refreshCalendarState()
{
    auto alive = alive_;
    // The id is copied because showRaid can change raidId_ during either wait, and an answer for
    // the former raid would then be shown for the new one.
    const Uuid shown = raidId_;
    CalendarExportService* calendar = co_await calendarService();
    if (!*alive || !calendar || shown != raidId_)
        co_return;
    const bool saved = co_await calendar->hasEvent("corvel:raid/" + shown.toString());
    if (!*alive || shown != raidId_ || saved == calendarSaved_)
        co_return;
    calendarSaved_ = saved;
    emit calendarChanged();
}

QCoro::Task<> RaidScreenModel::toggleCalendar()
{
    const Raid* stored = raid();
    if (isCalendarBusy_ || !stored)
        co_return;
    auto alive = alive_;
    const Uuid shown = raidId_;
    isCalendarBusy_ = true;
    emit calendarChanged();
    CalendarExportService* calendar = co_await calendarService();
    if (!*alive)
        co_return;
    // Fetched again because the pointer taken before the wait points into raid_, which a reload
    // can have replaced or emptied.
    stored = raid();
    std::vector<CalendarEvent> events;
    if (stored) {
        auto building = CalendarExportService::raidEvents(*stored, members_, services_.repository());
        events = co_await building;
        if (!*alive)
            co_return;
    }
    // When calendarSaved_ is true an empty list still goes on, so that remembered events can be
    // removed; when it is false there would be nothing to write.
    if (shown == raidId_ && (calendarSaved_ || !events.empty())) {
        try {
            if (!calendar) {
                throw CalendarError(CalendarErrorKind::noSource);
            } else if (calendarSaved_) {
                // Every event the raid wrote goes, also those of stages that left the raid or the
                // library since: the calendar remembers each key it wrote under the raid's.
                std::set<std::string> keys;
                for (const auto& e : events)
                    keys.insert(e.identityKey);
                const std::string raidKey = "corvel:raid/" + shown.toString();
                auto finding = offMainThread([calendar, raidKey] { return calendar->rememberedKeysNow(raidKey); });
                auto found = co_await finding;
                if (!*alive)
                    co_return;
                auto remembered = found.valueOrThrow();
                // Without a remembered identifier the raid's own event is still looked for by its marker.
                remembered.push_back(raidKey);
                const Raid* current = raid();
                const Date around = current && current->startDate ? *current->startDate
                                    : members_.empty()           ? now()
                                                                 : members_.front().startDate;
                for (auto& key : remembered) {
                    // The slash matters: for the raid key "corvel:raid/A", "corvel:raid/A/1"
                    // passes while "corvel:raid/AB" is skipped.
                    if (key != raidKey && !key.starts_with(raidKey + "/"))
                        continue;
                    // insert reports false for a key already in events or met earlier in this
                    // loop, so no key is appended twice.
                    if (!keys.insert(key).second)
                        continue;
                    CalendarEvent e;
                    e.identityKey = std::move(key);
                    e.startDate = around;
                    events.push_back(std::move(e));
                }
                co_await calendar->removeEvents(events);
                if (!*alive)
                    co_return;
                calendarSaved_ = false;
            } else {
                co_await calendar->upsertEvents(events);
                if (!*alive)
                    co_return;
                calendarSaved_ = true;
            }
        } catch (const CalendarError& e) {
            if (!*alive)
                co_return;
            exportError_ = QString::fromStdString(localizedDescription(e));
            emit exportChanged();
        } catch (const std::exception& e) {
            if (!*alive)
                co_return;
            exportError_ = QString::fromUtf8(e.what());
            emit exportChanged();
        }
    }
    // Also reached after a caught failure, so the action can be tried again.
    isCalendarBusy_ = false;
    emit calendarChanged();
}

} // namespace corvel
