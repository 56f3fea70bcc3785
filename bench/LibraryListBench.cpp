// The list model of the library window at 20,000 activities, 20 smart filters
// and 200 raids in a real store: a reload, one keystroke of the search field
// (filter set, sort and search over the whole library) and the sidebar's badges.
// CORVEL_BENCH_ACTIVITIES sets another library size (at least 2,000) for the
// reload and the badges. The keystroke runs at 5,000, 20,000, 50,000 and 100,000
// activities, to show how it grows: once on the list model alone (and at a
// million too), once through the window's list (rows recomputed, the selection
// put back, the header).

#include <benchmark/benchmark.h>


#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QListView>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Corvel/Library/ActivityListItemModel.h"
#include "Corvel/Library/ActivityListView.h"
#include "Corvel/Library/LibraryModel.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Store/SmartFilterStore.h"
#include "CorvelCore/Store/StoreConnection.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/support/TempDir.h"

using namespace corvel;

namespace {

int activityCountFromEnvironment()
{
    const char* text = std::getenv("CORVEL_BENCH_ACTIVITIES");
    const int n = text ? std::atoi(text) : 0;
    return n >= 2000 ? n : 20000;
}

constexpr int raidCount = 200;
constexpr int filterCount = 20;

const char* const words[] = {"Col", "Tour", "Boucle", "Lac", "Crête", "Refuge", "Vallée", "Forêt", "Sommet", "Évêché"};
const ActivityType types[] = {ActivityType::hiking, ActivityType::running, ActivityType::cyclingRoad,
                              ActivityType::cyclingMTB, ActivityType::skiingTouring, ActivityType::trailRunning};

struct Library {
    explicit Library(int activityCount)
    {
        hub = std::make_unique<AppServices>(AppServices::Folders::under(dir.path()));
        Track points(50);
        for (std::size_t i = 0; i < points.size(); ++i) {
            points[i].latitude = 45 + 1e-4 * static_cast<double>(i);
            points[i].longitude = 6;
            points[i].timestamp = dateFromSeconds(1.6e9 + static_cast<double>(i));
        }
        const auto track = TrackPointCodec::encode(points);
        // The library is made once: a flush to disk for each of 100,000
        // inserts would take minutes and measures nothing here.
        // (The pool gives the same idle connection back to the inserts.)
        hub->persistence().connection()->execute("PRAGMA synchronous=OFF");
        std::vector<Uuid> ids;
        for (int i = 0; i < activityCount; ++i) {
            ActivityCreationPayload p;
            p.id = Uuid::random();
            p.title = std::string(words[i % 10]) + " de " + words[(i / 10) % 10] + " " + std::to_string(i);
            p.activityType = types[i % 6];
            p.sourceFileName = "t" + std::to_string(i) + ".gpx";
            p.sourceApp = i % 3 == 0 ? "Garmin Edge 530" : (i % 3 == 1 ? "Strava" : "komoot");
            p.startDate = dateFromSeconds(1.3e9 + i * 20000.0);
            p.endDate = p.startDate + std::chrono::duration<double>(3600);
            p.stats.distance = 1000.0 + (i * 37) % 80000;
            p.stats.duration = 600.0 + (i * 13) % 20000;
            p.stats.elevationGain = (i * 7) % 2000;
            p.trackData = track;
            p.isCourse = i % 10 == 0;
            hub->repository().createActivity(p);
            ids.push_back(p.id);
        }
        hub->persistence().write([](StoreConnection& c) {
            c.execute("UPDATE Activity SET tags = '[\"Alpes\",\"été\"]' WHERE rowid % 4 = 0");
            c.execute("UPDATE Activity SET notes = 'Passage au refuge du lac' WHERE rowid % 5 = 0");
        });
        for (int r = 0; r < raidCount; ++r) {
            Raid raid;
            raid.id = Uuid::random();
            raid.name = "Raid " + std::to_string(r);
            raid.startDate = dateFromSeconds(1.3e9 + r * 1e6);
            raid.createdAt = raid.updatedAt = now();
            hub->repository().createRaid(raid);
            std::vector<Uuid> members;
            for (int k = 0; k < 10; ++k)
                members.push_back(ids[static_cast<std::size_t>(r * 10 + k)]);
            hub->repository().updateRaidId(members, raid.id);
        }
        SmartFilterStore filters(hub->persistence());
        for (int f = 0; f < filterCount; ++f) {
            SmartFilter filter{Uuid::random(), "Filtre " + std::to_string(f), f % 2 == 0, {}, now(), now()};
            filter.rules.push_back({Uuid::random(), SmartFilterField::distance, SmartFilterOperator::greater, "",
                                    static_cast<double>(f), 0});
            filter.rules.push_back({Uuid::random(), SmartFilterField::date, SmartFilterOperator::between, "", 2012,
                                    2020.0 + f % 5});
            filter.rules.push_back(
                {Uuid::random(), SmartFilterField::text, SmartFilterOperator::contains, words[f % 10], 0, 0});
            filters.createSmartFilter(filter);
        }
        model = std::make_unique<LibraryModel>(*hub);
        QCoro::waitFor(model->snapshot().reload());
    }
    test::TempDir dir;
    std::unique_ptr<AppServices> hub;
    std::unique_ptr<LibraryModel> model;
};

std::map<int, std::unique_ptr<Library>>& madeLibraries()
{
    static std::map<int, std::unique_ptr<Library>> made;
    return made;
}

/// One library per size, made on first use and kept until the application
/// ends: its hub waits for the application's thread pool when it goes, so it
/// must go while the application (and its pool) still exist, not at exit.
Library& library(int activityCount = activityCountFromEnvironment())
{
    auto& made = madeLibraries();
    if (made.empty())
        qAddPostRoutine([] { madeLibraries().clear(); });
    auto& slot = made[activityCount];
    if (!slot)
        slot = std::make_unique<Library>(activityCount);
    return *slot;
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (int n : {5000, 20000, 50000, 100000})
        b->Arg(n);
    b->ArgName("activities");
}

void BM_Reload(benchmark::State& state)
{
    auto& lib = library();
    for (auto _ : state) {
        // A reload that brings back the same library.
        QCoro::waitFor(lib.model->snapshot().reload());
        benchmark::DoNotOptimize(lib.model->snapshot().allActivities().size());
    }
    state.counters["activities"] = static_cast<double>(lib.model->snapshot().allActivities().size());
}
BENCHMARK(BM_Reload)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Keystroke(benchmark::State& state)
{
    auto& lib = library(static_cast<int>(state.range(0)));
    auto& model = *lib.model;
    ActivityFilters filters;
    filters.activityTypes = {ActivityType::hiking, ActivityType::running, ActivityType::cyclingRoad};
    model.choices().setFilters(filters);
    model.choices().setSortOrder(ActivitySortOrder::distance);
    const QString typed = QStringLiteral("refuge du lac");
    int length = 0;
    std::size_t shown = 0;
    for (auto _ : state) {
        length = length % static_cast<int>(typed.size()) + 1;
        model.choices().setSearchText(typed.left(length));
        const auto rows = model.choices().filteredIndices();
        shown = rows.size();
        benchmark::DoNotOptimize(shown);
    }
    model.choices().setSearchText(QString());
    model.choices().setFilters({});
    model.choices().setSortOrder(ActivitySortOrder::dateDescending);
    state.counters["rows"] = static_cast<double>(shown);
}
// The million's library takes a minute or so to make.
BENCHMARK(BM_Keystroke)->Apply(sizes)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_KeystrokeInList(benchmark::State& state)
{
    auto& lib = library(static_cast<int>(state.range(0)));
    auto& model = *lib.model;
    AppNavigationModel navigation;
    ActivityListView view(model, navigation, *lib.hub, {});
    view.resize(420, 800);
    view.show();
    ActivityFilters filters;
    filters.activityTypes = {ActivityType::hiking, ActivityType::running, ActivityType::cyclingRoad};
    model.choices().setFilters(filters);
    model.choices().setSortOrder(ActivitySortOrder::distance);
    // A tenth of the library selected (the user selected all of a year, say):
    // every keystroke puts back the part of it still listed.
    IdSet selected;
    const auto& all = model.snapshot().allActivities();
    for (std::size_t i = 0; i < all.size(); i += 10)
        selected.insert(all[i].id);
    navigation.setListSelection(std::move(selected));
    const QString typed = QStringLiteral("refuge du lac");
    int length = 0;
    for (auto _ : state) {
        length = length % static_cast<int>(typed.size()) + 1;
        model.choices().setSearchText(typed.left(length));
        benchmark::DoNotOptimize(view.rows()->rowCount());
    }
    state.counters["rows"] = static_cast<double>(view.rows()->rowCount());
    state.counters["selected"] = static_cast<double>(view.list()->selectionModel()->selectedRows().size());
    model.choices().setSearchText(QString());
    model.choices().setFilters({});
    model.choices().setSortOrder(ActivitySortOrder::dateDescending);
}
BENCHMARK(BM_KeystrokeInList)->Apply(sizes)->Unit(benchmark::kMillisecond);

void BM_SidebarBadges(benchmark::State& state)
{
    auto& lib = library();
    auto& model = *lib.model;
    for (auto _ : state) {
        int total = 0;
        total += static_cast<int>(model.snapshot().activityCount() + model.snapshot().courseCount());
        for (const auto& [type, n] : model.snapshot().typeCounts(LibraryScope::activities))
            total += n;
        for (const auto& [type, n] : model.snapshot().typeCounts(LibraryScope::courses))
            total += n;
        for (const auto& [year, n] : model.snapshot().years())
            total += n;
        for (const auto& [year, counts] : model.snapshot().typeCountsByYear())
            total += static_cast<int>(counts.size());
        for (const auto& [raid, n] : model.groups().raidsWithCounts())
            total += n;
        for (const auto& [type, n] : model.groups().raidTypeCounts())
            total += n;
        for (int n : model.groups().smartFilterCounts())
            total += n;
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_SidebarBadges)->Unit(benchmark::kMillisecond);

} // namespace

