// Upserting a list of 50 events into a calendar that already holds 5,000, on
// the .ics file and, when scripts/with-eds.sh started one, on Evolution Data
// Server. Each list is new events (their identity marker is searched for), so
// the calendar grows by 50 per iteration.
//
// The 5,000 are written in one go, straight into the database, as the service
// would have left them (marker in the notes, identifier in the stored
// dictionary): through the service each would commit the whole calendar.

// Qt's "signals" keyword would break GLib's headers.
#pragma push_macro("signals")
#undef signals
#include <libecal/libecal.h>
#pragma pop_macro("signals")

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Calendar/EdsCalendarDatabase.h"
#include "Corvel/Calendar/IcalEvent.h"
#include "Corvel/Calendar/IcsCalendarDatabase.h"
#include "CorvelCore/Platform/AtomicFile.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Uuid.h"

namespace {

using namespace corvel;

constexpr int calendarSize = 5000;
const Date base = dateFromSeconds(1'718'000'000);

CalendarEvent event(int i)
{
    const Date start = addSeconds(base, 3600.0 * i);
    return CalendarEvent{"corvel:activity/" + Uuid::random().toString(), "Sortie " + std::to_string(i), start,
                         addSeconds(start, 3600), false, "Grenoble", "Vélo route\n42.2 km", std::nullopt};
}

/// The events after the first (written through the service, which made the
/// calendar), with their identifiers added to the stored dictionary.
std::vector<StoredEvent> seed(Settings& defaults, const CalendarInfo& calendar)
{
    auto ids = nlohmann::json::parse(*defaults.string(PreferenceKeys::calendarEventIds.name));
    std::vector<StoredEvent> events;
    for (int i = 1; i < calendarSize; ++i) {
        const auto record = event(i % 2000); // about 60 events within the search window of each new one
        StoredEvent stored{Uuid::random().toString(),
                           calendar.identifier,
                           record.title,
                           record.startDate,
                           record.endDate,
                           record.isAllDay,
                           record.location,
                           record.url,
                           *record.notes + "\n\n" + CalendarExportService::identityMarker(record.identityKey)};
        ids[record.identityKey] = stored.identifier;
        events.push_back(std::move(stored));
    }
    defaults.set(PreferenceKeys::calendarEventIds.name, SettingValue(ids.dump()));
    return events;
}

/// The dedicated calendar, made by a first upsert through the service.
CalendarInfo dedicatedCalendar(CalendarExportService& service, CalendarDatabase& database, Settings& defaults)
{
    service.upsertNow(event(0));
    return database.calendarWithIdentifier(*defaults.string(PreferenceKeys::calendarDedicatedCalendarId.name)).value();
}

void writeIcs(const std::filesystem::path& file, const std::vector<StoredEvent>& events)
{
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    IcalEvent::Component root(ical::api().icalparser_parse_string(text.c_str()));
    if (!root)
        throw std::runtime_error("the calendar the service wrote does not parse");
    for (const auto& stored : events)
        ical::api().icalcomponent_add_component(root.get(), IcalEvent::make(stored).release());
    AtomicFile::write(file, IcalEvent::text(root.get()));
}

/// One batch through EDS's own client, beside the database's.
void writeEds(const CalendarInfo& calendar, const std::vector<StoredEvent>& events)
{
    GError* error = nullptr;
    ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
    ESource* source = registry ? e_source_registry_ref_source(registry, calendar.identifier.c_str()) : nullptr;
    EClient* client = source ? e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, 30, nullptr, &error)
                             : nullptr;
    GSList* components = nullptr;
    for (const auto& stored : events)
        components = g_slist_prepend(
            components, i_cal_component_new_from_string(IcalEvent::text(IcalEvent::make(stored).get()).c_str()));
    components = g_slist_reverse(components);
    GSList* uids = nullptr;
    const bool written = client
        && e_cal_client_create_objects_sync(E_CAL_CLIENT(client), components, E_CAL_OPERATION_FLAG_NONE, &uids,
                                            nullptr, &error);
    const std::string message = error && error->message ? error->message : "no calendar";
    g_clear_error(&error);
    g_slist_free_full(uids, g_free);
    g_slist_free_full(components, g_object_unref);
    if (client)
        g_object_unref(client);
    if (source)
        g_object_unref(source);
    if (registry)
        g_object_unref(registry);
    if (!written)
        throw std::runtime_error("the events could not be written into EDS: " + message);
}

void upsertFifty(benchmark::State& state, CalendarExportService& service)
{
    int i = 0;
    for (auto _ : state) {
        for (int n = 0; n < 50; ++n)
            service.upsertNow(event((i++) % 2000));
    }
    state.SetItemsProcessed(state.iterations() * 50);
}

void IcsUpsert50Into5000(benchmark::State& state)
{
    const auto folder = std::filesystem::temp_directory_path() / ("corvel-bench-" + Uuid::random().toString());
    std::filesystem::create_directories(folder);
    {
        Settings defaults(folder / "Settings.json");
        auto owned = std::make_unique<IcsCalendarDatabase>(folder / "Corvel.ics");
        IcsCalendarDatabase& database = *owned;
        CalendarExportService service(defaults, std::move(owned));
        const auto calendar = dedicatedCalendar(service, database, defaults);
        writeIcs(database.file(), seed(defaults, calendar));
        database.eventCalendars(); // the new file parsed here, not in the first list
        upsertFifty(state, service);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(IcsUpsert50Into5000)->Unit(benchmark::kMillisecond)->Iterations(5);

void EdsUpsert50Into5000(benchmark::State& state)
{
    const char* flag = std::getenv("CORVEL_EDS_RUNNING");
    auto eds = flag && std::string(flag) == "1" ? EdsCalendarDatabase::connect() : nullptr;
    if (!eds) {
        state.SkipWithError("no Evolution Data Server started (run under scripts/with-eds.sh)");
        for (auto _ : state) {
        }
        return;
    }
    const auto folder = std::filesystem::temp_directory_path() / ("corvel-bench-" + Uuid::random().toString());
    std::filesystem::create_directories(folder);
    {
        Settings defaults(folder / "Settings.json");
        CalendarDatabase& database = *eds;
        CalendarExportService service(defaults, std::move(eds));
        const auto calendar = dedicatedCalendar(service, database, defaults);
        writeEds(calendar, seed(defaults, calendar));
        upsertFifty(state, service);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(EdsUpsert50Into5000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
