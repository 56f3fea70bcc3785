// Upserting a list of 50 events into a calendar that already holds 5,000, on
// the .ics file and, when scripts/with-eds.sh started one, on Evolution Data
// Server. Each list is new events (their identity marker is searched for), so
// the calendar grows by 50 per iteration.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Calendar/EdsCalendarDatabase.h"
#include "Corvel/Calendar/IcsCalendarDatabase.h"
#include "CorvelCore/Platform/Uuid.h"

namespace {

using namespace corvel;

const Date base = dateFromSeconds(1'718'000'000);

CalendarEvent event(int i)
{
    const Date start = addSeconds(base, 3600.0 * i);
    return CalendarEvent{"corvel:activity/" + Uuid::random().toString(), "Sortie " + std::to_string(i), start,
                         addSeconds(start, 3600), false, "Grenoble", "Vélo route\n42.2 km", std::nullopt};
}

void fill(CalendarExportService& service, int count)
{
    for (int i = 0; i < count; ++i)
        service.upsertNow(event(i % 2000)); // about 60 events within the search window of each new one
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
        CalendarExportService service(defaults, std::make_unique<IcsCalendarDatabase>(folder / "Corvel.ics"));
        fill(service, 5000);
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
        CalendarExportService service(defaults, std::move(eds));
        fill(service, 5000);
        upsertFifty(state, service);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(EdsUpsert50Into5000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
