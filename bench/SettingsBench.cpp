// 100 settings writes from the main thread, as a held-down stepper of the
// "Général" pane makes them: the main thread's time per write (the store, the
// pane's own refresh and the settings mirror's push to the synced store), then
// the two files on disk right after a flush. The files themselves are written
// by the stores' own threads.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDoubleSpinBox>

#include <string>

#include "Corvel/Services/CloudPreferences.h"
#include "Corvel/Settings/GeneralPreferencesView.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"
#include "tests/support/TempDir.h"

using namespace corvel;

namespace {

constexpr int writesPerRun = 100;

// The value of the `i`-th step, within the stepper's range.
double stepValue(std::int64_t run, int i) { return 10 + static_cast<double>((run * writesPerRun + i) % 140); }

bool filesHold(const Settings& defaults, const Settings& cloud, double expected)
{
    const auto key = PreferenceKeys::pauseRadiusMeters;
    return Settings(defaults.file()).value(key) == expected && Settings(cloud.file()).value(key) == expected;
}

void BM_SettingsWritesFromThePane(benchmark::State& state)
{
    test::TempDir dir;
    Settings defaults(dir / "config/Settings.json");
    Settings cloud(dir / "data/Drive/KeyValueStore.json");
    CloudPreferences mirror(defaults, cloud);
    GeneralPreferencesView pane(defaults);
    auto* radius = pane.findChild<QDoubleSpinBox*>(QStringLiteral("pauseRadiusMeters"));
    if (!radius) {
        state.SkipWithError("no radius stepper");
        return;
    }
    std::int64_t run = 0;
    for (auto _ : state) {
        for (int i = 0; i < writesPerRun; ++i) {
            radius->setValue(stepValue(run, i));
            // What the event loop runs after a step: the pane's refresh and the mirror's push.
            QCoreApplication::processEvents();
        }
        state.PauseTiming();
        defaults.flush();
        cloud.flush();
        const double last = stepValue(run, writesPerRun - 1);
        if (!filesHold(defaults, cloud, last)) {
            state.SkipWithError("the files do not hold the last value after a flush");
            break;
        }
        ++run;
        state.ResumeTiming();
    }
    state.counters["per_write"] = benchmark::Counter(static_cast<double>(state.iterations()) * writesPerRun,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["file_writes"] = static_cast<double>(defaults.fileWrites());
}
BENCHMARK(BM_SettingsWritesFromThePane)->Unit(benchmark::kMillisecond);

void BM_SettingsWrites(benchmark::State& state)
{
    test::TempDir dir;
    Settings defaults(dir / "Settings.json");
    std::int64_t run = 0;
    for (auto _ : state) {
        for (int i = 0; i < writesPerRun; ++i)
            defaults.set(PreferenceKeys::pauseRadiusMeters, stepValue(run, i));
        state.PauseTiming();
        defaults.flush();
        if (Settings(defaults.file()).value(PreferenceKeys::pauseRadiusMeters) != stepValue(run, writesPerRun - 1)) {
            state.SkipWithError("the file does not hold the last value after a flush");
            break;
        }
        ++run;
        state.ResumeTiming();
    }
    state.counters["per_write"] = benchmark::Counter(static_cast<double>(state.iterations()) * writesPerRun,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SettingsWrites)->Unit(benchmark::kMillisecond);

} // namespace
