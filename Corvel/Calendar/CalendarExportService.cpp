#include "Corvel/Calendar/CalendarExportService.h"

#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Platform/AppFolders.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Text.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

namespace {

// The orange of the dedicated calendar.
constexpr CalendarColor calendarColor{1.0, 0.58, 0.0, 1.0};

// The stored dictionary holds a key per event ever written: an object kept
// in a tree, as the project's ordered Json looks each key up along a list and
// reading or writing thousands of keys per event would take quadratic time.
using Dictionary = nlohmann::json;

} // namespace

CalendarExportService::CalendarExportService(Settings& defaults, std::unique_ptr<CalendarDatabase> store)
    : defaults_(defaults), store_(std::move(store))
{
}

CalendarExportService& CalendarExportService::shared()
{
    static CalendarExportService* const service = new CalendarExportService(
        AppServices::shared().defaults(), CalendarDatabase::openDesktop(AppFolders::dataFolder()));
    return *service;
}

std::string CalendarExportService::identityMarker(std::string_view identityKey)
{
    std::string marker = "[";
    marker += identityKey;
    marker += "]";
    return marker;
}

// ---- Stored identifiers

// The dictionary is kept as the JSON text of one object; anything else, or an
// object with a value that is not text, counts as empty. It grows by a key
// per event written, so its parse is kept while the stored text stays the same.
const CalendarExportService::EventIds& CalendarExportService::storedEventIds()
{
    const auto text = defaults_.value(PreferenceKeys::calendarEventIds);
    if (text == eventIdsText_)
        return eventIds_;
    eventIds_.clear();
    eventIdsText_ = text;
    const auto json = Dictionary::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return eventIds_;
    for (const auto& [key, value] : json.items()) {
        if (!value.is_string()) {
            eventIds_.clear();
            return eventIds_;
        }
        eventIds_.emplace(key, value.get<std::string>());
    }
    return eventIds_;
}

std::optional<std::string> CalendarExportService::storedEventIdentifier(const std::string& identityKey)
{
    const auto& ids = storedEventIds();
    const auto it = ids.find(identityKey);
    if (it == ids.end())
        return std::nullopt;
    return it->second;
}

void CalendarExportService::setStoredEventIdentifier(const std::string& identityKey,
                                                     const std::optional<std::string>& identifier)
{
    storedEventIds();
    if (identifier)
        eventIds_[identityKey] = *identifier;
    else
        eventIds_.erase(identityKey);
    try {
        Dictionary object = Dictionary::object();
        for (const auto& [key, value] : eventIds_)
            object.emplace(key, value);
        eventIdsText_ = object.dump();
    } catch (...) {
        // Read again next time: what is kept is no longer what is stored.
        eventIdsText_.clear();
        eventIds_.clear();
        throw;
    }
    defaults_.set(PreferenceKeys::calendarEventIds, eventIdsText_);
}

// ---- Calendar and events

std::optional<CalendarSource> CalendarExportService::chooseSource(const std::vector<CalendarSource>& sources,
                                                                  const std::optional<CalendarSource>& defaultSource)
{
    for (const auto& source : sources)
        if (source.type == CalendarSourceType::calDAV && Text::lowercased(source.title) == "icloud")
            return source;
    if (defaultSource)
        return defaultSource;
    for (const auto& source : sources)
        if (source.type == CalendarSourceType::local)
            return source;
    if (!sources.empty())
        return sources.front();
    return std::nullopt;
}

CalendarInfo CalendarExportService::dedicatedCalendar()
{
    if (const auto stored = defaults_.value(PreferenceKeys::calendarDedicatedCalendarId))
        if (auto calendar = store_->calendarWithIdentifier(*stored))
            return *calendar;
    for (const auto& calendar : store_->eventCalendars()) {
        if (calendar.title == calendarTitle && store_->allowsContentModifications(calendar)) {
            defaults_.set(PreferenceKeys::calendarDedicatedCalendarId, calendar.identifier);
            return calendar;
        }
    }
    const auto source = chooseSource(store_->sources(), store_->defaultCalendarSource());
    if (!source)
        throw CalendarError(CalendarErrorKind::noSource);
    const auto identifier = store_->saveCalendar(std::string(calendarTitle), calendarColor, *source);
    defaults_.set(PreferenceKeys::calendarDedicatedCalendarId, identifier);
    return CalendarInfo{identifier, std::string(calendarTitle), source->identifier};
}

std::optional<StoredEvent> CalendarExportService::existingEvent(const std::string& identityKey, Date date,
                                                                const CalendarInfo& calendar)
{
    if (const auto identifier = storedEventIdentifier(identityKey))
        if (auto event = store_->eventWithIdentifier(*identifier, calendar))
            return event;
    const auto marker = identityMarker(identityKey);
    for (auto& event : store_->events(calendar, addSeconds(date, -markerSearchSeconds),
                                      addSeconds(date, markerSearchSeconds))) {
        if (event.notes.value_or("").find(marker) == std::string::npos)
            continue;
        setStoredEventIdentifier(identityKey, event.identifier.empty() ? std::nullopt
                                                                       : std::optional(event.identifier));
        return std::move(event);
    }
    return std::nullopt;
}

// Stricter than "a stored identifier that still resolves to an event": the
// event is looked for in the dedicated calendar only, since an event
// identifier is only unique within its calendar (EDS) and the service writes
// nowhere else; an event left in a calendar that is no longer the dedicated
// one is not the service's any more, and the next write makes a new one.
bool CalendarExportService::hasEventNow(const std::string& identityKey)
{
    std::lock_guard lock(mutex_);
    try {
        const auto identifier = storedEventIdentifier(identityKey);
        const auto calendarId = defaults_.value(PreferenceKeys::calendarDedicatedCalendarId);
        if (!identifier || !calendarId)
            return false;
        const auto calendar = store_->calendarWithIdentifier(*calendarId);
        return calendar && store_->eventWithIdentifier(*identifier, *calendar).has_value();
    } catch (const std::exception&) {
        return false;
    }
}

void CalendarExportService::upsertNow(const CalendarEvent& record)
{
    std::lock_guard lock(mutex_);
    const auto calendar = dedicatedCalendar();
    auto event = existingEvent(record.identityKey, record.startDate, calendar).value_or(StoredEvent{});
    event.calendarIdentifier = calendar.identifier;
    event.title = record.title;
    event.startDate = record.startDate;
    event.endDate = record.endDate;
    event.isAllDay = record.isAllDay;
    event.location = record.location;
    event.url = record.url;
    const auto marker = identityMarker(record.identityKey);
    event.notes = record.notes && !record.notes->empty() ? *record.notes + "\n\n" + marker : marker;
    const auto identifier = store_->saveEvent(event);
    setStoredEventIdentifier(record.identityKey, identifier.empty() ? std::nullopt : std::optional(identifier));
}

void CalendarExportService::removeEventNow(const std::string& identityKey, Date startDate)
{
    std::lock_guard lock(mutex_);
    const auto calendar = dedicatedCalendar();
    if (const auto event = existingEvent(identityKey, startDate, calendar))
        store_->removeEvent(*event);
    setStoredEventIdentifier(identityKey, std::nullopt);
}

std::vector<std::string> CalendarExportService::rememberedKeysNow(std::string_view prefix)
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    for (const auto& entry : storedEventIds())
        if (entry.first.starts_with(prefix))
            keys.push_back(entry.first);
    return keys;
}

// ---- Coroutines

QCoro::Task<bool> CalendarExportService::hasEvent(std::string identityKey)
{
    auto future = offMainThread([this, key = std::move(identityKey)] { return hasEventNow(key); });
    auto outcome = co_await future;
    co_return outcome.value.value_or(false);
}

QCoro::Task<void> CalendarExportService::requestAccess()
{
    co_return;
}

QCoro::Task<void> CalendarExportService::upsert(CalendarEvent event)
{
    co_await requestAccess();
    auto future = offMainThread([this, event = std::move(event)] { upsertNow(event); });
    auto outcome = co_await future;
    outcome.valueOrThrow();
}

// A list is one worker call that takes the lock element by element, so two
// lists still interleave only between elements.
QCoro::Task<void> CalendarExportService::upsertEvents(std::vector<CalendarEvent> events)
{
    if (events.empty())
        co_return;
    co_await requestAccess();
    auto future = offMainThread([this, events = std::move(events)] {
        for (const auto& event : events)
            upsertNow(event);
    });
    auto outcome = co_await future;
    outcome.valueOrThrow();
}

QCoro::Task<void> CalendarExportService::removeEvent(std::string identityKey, Date startDate)
{
    co_await requestAccess();
    auto future = offMainThread([this, key = std::move(identityKey), startDate] { removeEventNow(key, startDate); });
    auto outcome = co_await future;
    outcome.valueOrThrow();
}

QCoro::Task<void> CalendarExportService::removeEvents(std::vector<CalendarEvent> events)
{
    if (events.empty())
        co_return;
    co_await requestAccess();
    auto future = offMainThread([this, events = std::move(events)] {
        for (const auto& event : events)
            removeEventNow(event.identityKey, event.startDate);
    });
    auto outcome = co_await future;
    outcome.valueOrThrow();
}

} // namespace corvel
