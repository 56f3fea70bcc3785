// The members of a raid in a library of 20,000 activities: the walk and sort
// that the raid screen does once per change of the library list (budget
// 5 ms), for a raid of 30 stages spread through the library.

#include <benchmark/benchmark.h>

#include <vector>

#include "Corvel/Raid/RaidRules.h"

namespace {

using namespace corvel;

std::vector<ActivitySummary> library(const Uuid& raid)
{
    std::vector<ActivitySummary> all(20'000);
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i].id = Uuid::random();
        all[i].title = "Sortie";
        // Newest first, as the list holds them.
        all[i].startDate = dateFromSeconds(1.7e9 - 3600.0 * static_cast<double>(i));
        if (i % 667 == 0)
            all[i].raidId = raid;
    }
    return all;
}

void BM_RaidMembers(benchmark::State& state)
{
    const Uuid raid = Uuid::random();
    const auto all = library(raid);
    for (auto _ : state) {
        auto members = raidMembers(all, raid);
        benchmark::DoNotOptimize(members);
    }
}
BENCHMARK(BM_RaidMembers)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
