/*
 * Keeps track of whether a route has events in the desktop calendar, and adds or removes them on
 * request. Both coroutines get the calendar from calendarService(), which makes it off the main
 * thread and caches it. The model can be destroyed during any wait, so a QPointer taken beforehand
 * is checked after each co_await before members are touched. Outcomes are stored in the busy,
 * saved and error fields and announced together through calendarChanged.
 */
#include "Corvel/Route/RouteCalendarModel.h"

#include <QPointer>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ColumnWriter.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

RouteCalendarModel::RouteCalendarModel(RouteDetailModel& screen, std::function<CalendarExportService&()> calendar)
    : screen_(screen), calendarGetter_(std::move(calendar))
{
}

// Silent when there is no error, so listeners are not woken for nothing.
void RouteCalendarModel::clearCalendarError()
{
    if (!calendarError_)
        return;
    calendarError_.reset();
    emit calendarChanged();
}

// Gives null both when the model is gone and when the calendar could not be made, so callers check
// their own QPointer first. A failure is not cached: the next call tries again.
QCoro::Task<CalendarExportService*> RouteCalendarModel::calendarService()
{
    if (!calendar_) {
        // The screen may close while the calendar service is being made.
        QPointer<RouteCalendarModel> alive(this);
        // The getter is copied into the job, so the pool thread never reads this model, which may
        // be destroyed meanwhile.
        auto future = offMainThread([getter = calendarGetter_] { return &getter(); });
        auto outcome = co_await future;
        if (!alive)
            co_return nullptr;
        if (outcome.value)
            calendar_ = *outcome.value;
    }
    co_return calendar_;
}

// The route's own event stands for the whole set; stage events are not looked up. Without a
// calendar the saved state stays as it was and no error is raised.
QCoro::Task<> RouteCalendarModel::refreshCalendarState()
{
    QPointer<RouteCalendarModel> alive(this);
    CalendarExportService* calendar = co_await calendarService();
    if (!alive || !calendar)
        co_return;
    const bool saved = co_await calendar->hasEvent("corvel:route/" + screen_.routeId().toString());
    if (!alive)
        co_return;
    if (setIfChanged(calendarSaved_, saved))
        emit calendarChanged();
}

QCoro::Task<> RouteCalendarModel::toggleCalendarEvents()
{
    // A second press during a run is dropped, as two runs would act on the same saved state.
    if (isCalendarBusy_)
        co_return;
    QPointer<RouteCalendarModel> alive(this);
    isCalendarBusy_ = true;
    emit calendarChanged();
    // The events are built from the stored stages: the writes asked for first land.
    auto idle = screen_.stageWriter().whenIdle();
    co_await idle;
    if (!alive)
        co_return;
    CalendarExportService* calendar = co_await calendarService();
    if (!alive)
        co_return;
    auto events = co_await CalendarExportService::routeEvents(screen_.route(), screen_.hub().repository());
    if (!alive)
        co_return;
    try {
        if (!calendar) {
            calendarError_ = QStringLiteral("Aucun calendrier inscriptible n'est disponible sur cet ordinateur.");
        } else if (calendarSaved_) {
            // Every event the route may have put there goes, also those of
            // stages whose date was cleared since: they are found by their key.
            std::set<std::string> keys;
            // `keys` keeps each event from being listed twice. If `events` holds only stage A and
            // the route also has an undated stage B, the steps below add the route's key and B's,
            // and skip A.
            for (const auto& e : events)
                keys.insert(e.identityKey);
            CalendarEvent routeEvent;
            routeEvent.identityKey = "corvel:route/" + screen_.routeId().toString();
            routeEvent.startDate = screen_.route().startDate;
            if (!keys.count(routeEvent.identityKey))
                events.push_back(routeEvent);
            for (const auto& stage : screen_.stagesModel().stages()) {
                CalendarEvent e;
                e.identityKey = "corvel:stage/" + stage.id.toString();
                e.startDate = stage.plannedDate.value_or(screen_.route().startDate);
                if (!keys.insert(e.identityKey).second)
                    continue;
                events.push_back(e);
            }
            // Stages removed since their events were added are no longer on
            // screen: their keys are those the calendar remembers whose stage
            // belongs to no other route.
            auto finding = offMainThread([calendar, repository = &screen_.hub().repository(), id = screen_.routeId()] {
                // Works on captured copies and pointers, not on `this`. Say the calendar remembers
                // A of this route, B of another and C of none: `gone` gets A and C, and A is then
                // dropped below as already listed. Keys whose tail is not a valid id are left
                // alone.
                static constexpr std::string_view prefix = "corvel:stage/";
                std::set<Uuid> others;
                for (const auto& route : repository->fetchSummaries())
                    if (route.isCourse && route.id != id)
                        for (const auto& stage : repository->fetchStages(route.id))
                            others.insert(stage.id);
                std::vector<std::string> gone;
                for (auto& key : calendar->rememberedKeysNow(prefix)) {
                    const auto stageId = Uuid::parse(std::string_view(key).substr(prefix.size()));
                    if (stageId && !others.count(*stageId))
                        gone.push_back(std::move(key));
                }
                return gone;
            });
            auto found = co_await finding;
            if (!alive)
                co_return;
            // A failure in the pool job is rethrown here and ends in the catch below as the error
            // shown.
            for (auto& key : found.valueOrThrow()) {
                if (!keys.insert(key).second)
                    continue;
                CalendarEvent e;
                e.identityKey = std::move(key);
                e.startDate = screen_.route().startDate;
                events.push_back(std::move(e));
            }
            co_await calendar->removeEvents(events);
            if (!alive)
                co_return;
            // Reached only once the removal has finished; if it throws, the route still counts as
            // saved and the toggle can be tried again.
            calendarSaved_ = false;
        } else if (events.empty()) {
            calendarError_ = QStringLiteral(
                "Aucune étape datée : renseignez les dates des étapes pour les ajouter au calendrier.");
        } else {
            co_await calendar->upsertEvents(events);
            if (!alive)
                co_return;
            calendarSaved_ = true;
        }
    } catch (const std::exception& e) {
        // The exception may arrive after a wait during which the model was destroyed, so this
        // check comes before the error is stored.
        if (!alive)
            co_return;
        calendarError_ = QString::fromUtf8(e.what());
    }
    isCalendarBusy_ = false;
    emit calendarChanged();
}

} // namespace corvel
