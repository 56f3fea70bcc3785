// The Strava integration's two heavy paths: a long activity's streams (50,000
// samples) decoded and turned into track points, and a synchronisation of 100
// activities with their streams from a fake Strava site on 127.0.0.1 into a
// fresh library, the pause between activities left out.

#include <filesystem>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelQt/WaitFor.h"
#include "tests/Strava/FakeStrava.h"

namespace {

namespace fs = std::filesystem;
using corvel::test::FakeStrava;

// Measures decoding on its own, then the whole path from HTTP requests to stored activities. The
// first benchmark parses one JSON body, built beforehand as parallel arrays in which sample i has
// the same index, and converts it to points and then to a track. The second keeps one fake site
// for all its iterations but gives each a new folder, hub and set of tokens, so that no activity
// is already present. The sync's summary text then decides whether the run counts.
std::string longStreams(int samples)
{
    nlohmann::json latlng = nlohmann::json::array();
    nlohmann::json altitude = nlohmann::json::array();
    nlohmann::json time = nlohmann::json::array();
    nlohmann::json heartrate = nlohmann::json::array();
    for (int i = 0; i < samples; ++i) {
        latlng.push_back({45.0 + i * 1e-5, 6.0 + i * 1e-5});
        altitude.push_back(500.0 + (i % 700) * 0.5);
        time.push_back(i);
        heartrate.push_back(120 + i % 40);
    }
    return nlohmann::json{{"latlng", {{"data", latlng}}},
                          {"altitude", {{"data", altitude}}},
                          {"time", {{"data", time}}},
                          {"heartrate", {{"data", heartrate}}}}
        .dump();
}

void BM_StreamsIntoTrack(benchmark::State& state)
{
    const std::string body = longStreams(50'000);
    const corvel::StravaActivitySummary summary{1, "Longue", "Ride", corvel::dateFromSeconds(1.7e9), 0, true};
    for (auto _ : state) {
        // The text is parsed again on each pass, so JSON parsing is part of the measure.
        const auto points = corvel::StravaAPI::parseStreams(corvel::Json::parse(body));
        const corvel::Track track = corvel::ImportFlows::stravaTrack(summary, points);
        benchmark::DoNotOptimize(track.data());
    }
    state.SetItemsProcessed(state.iterations() * 50'000);
}
BENCHMARK(BM_StreamsIntoTrack)->Unit(benchmark::kMillisecond);

// Completes as soon as it is awaited; it stands in for the wait between activities.
QCoro::Task<> noPause() { co_return; }

void BM_SyncOfAHundredActivities(benchmark::State& state)
{
    FakeStrava strava;
    for (int i = 0; i < 100; ++i) {
        // Days run from 1 to 28, valid in any month: i = 99 gives month 1 + 3 and day 1 + 15, so
        // 2024-04-16.
        strava.activities.push_back(
            FakeStrava::activity(1000 + i, fmt::format("2024-{:02d}-{:02d}T07:00:00Z", 1 + i / 28, 1 + i % 28)));
        strava.streams[std::to_string(1000 + i)] = {200, FakeStrava::streamsOf(600, 45.0 + i * 0.01)};
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::string root = (fs::temp_directory_path() / "corvel-bench-strava-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the string's own writable buffer; root
        // then holds the real path.
        if (::mkdtemp(root.data()) == nullptr)
            std::abort();
        state.ResumeTiming();
        std::string summary;
        {
            // The inner scope destroys the hub before its folder is removed. Its construction and
            // destruction fall inside the timed part.
            corvel::AppServices hub(corvel::AppServices::Folders::under(root));
            auto service = std::make_unique<corvel::StravaAuthService>(
                corvel::StravaOAuth{"1", "s", strava.base()},
                corvel::StravaTokenStore(corvel::SecretStore{"com.velmont.Corvel.bench." +
                                                                 corvel::Uuid::random().toString(),
                                                             corvel::SecretStore::sessionCollection}),
                [](const std::string&) { return true; });
            // The initial load has to finish before the tokens are set. They expire an hour ahead,
            // well after the sync should end.
            corvel::waitOrThrow(service->loaded());
            service->setTokens(
                corvel::StravaTokens{"tok", "ref", corvel::addSeconds(corvel::now(), 3600), 1, std::nullopt});
            hub.setStrava(std::move(service));
            // The address is given separately from the OAuth one above; both must be strava.base()
            // for sign-in and data requests to reach the fake site.
            hub.setStravaAPI(corvel::StravaAPI(strava.base()));
            hub.imports().setStravaPause([](std::chrono::milliseconds) { return noPause(); });
            corvel::waitOrThrow(hub.imports().syncStrava());
            summary = hub.imports().stravaSync().summary().toStdString();
        }
        state.PauseTiming();
        std::error_code ignored;
        fs::remove_all(root, ignored);
        state.ResumeTiming();
        // Compares the exact wording, so a change to the sync's summary text must be made here
        // too. SkipWithError does not leave the loop by itself, hence the break.
        if (summary != "100 importée(s) · 0 déjà présente(s)") {
            state.SkipWithError(summary.c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
// Wall-clock time is used because CPU time would leave out the waits on the network.
BENCHMARK(BM_SyncOfAHundredActivities)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
