// Importing a thousand GPX files into a fresh library, end to end: propose,
// then commit each one into a real SQLite store and Drive container, all in a
// temporary folder removed at the end. Reports activities per second and the
// process's peak memory.

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <system_error>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "CorvelCore/Import/ImportService.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelCore/Store/DriveContainer.h"
#include "CorvelCore/Store/FileStorageService.h"
#include "CorvelCore/Store/OrganizationPattern.h"
#include "CorvelCore/Store/PersistenceController.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"

using namespace corvel;
namespace fs = std::filesystem;

namespace {

// Generates its input before any timing starts: one GPX text per index is written to an inbox
// folder, and the timed loop then takes each path through a proposal and its commit. The store,
// the storage service and the import service are built inside the timed part, so opening a new
// database counts too. When the loop ends, the number of stored summaries is compared with the
// number of files, and the counters are set only if they agree. A duplicate or a shortfall ends
// the run with an error instead of a misleading rate.
constexpr int fileCount = 1000;
constexpr int pointsPerFile = 300;

// The kernel keeps this as a high-water mark for the whole process, so it also covers the
// generation of the files and never falls back after a peak.
double peakResidentMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// Owns one folder on disk from construction to destruction. It cannot be copied, since two owners
// would both delete the same folder.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        // mkdtemp replaces the six X's in place, so it needs a writable buffer rather than a path
        // or a literal; the same string then holds the real name.
        std::string tmpl = (fs::temp_directory_path() / "corvel-bench-import-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr)
            std::abort();
        path_ = tmpl;
    }
    ~TemporaryFolder()
    {
        // With an error code remove_all reports failure without throwing, which matters in a
        // destructor. A folder that cannot be removed is left behind silently.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const fs::path& path() const noexcept { return path_; }

private:
    fs::path path_;
};

// A recorded ride: a wobbling loop with rolling elevation, a point every five
// seconds. Each file starts six hours after the previous one, so none looks
// like a duplicate of another.
std::string recordedGPX(int index)
{
    const Date start = UtcCalendar::date(2023, 1, 1, 7, 0, 0) + std::chrono::duration<double>(index * 6.0 * 3600.0);
    // Centres lie on a grid of 40 latitudes by 25 longitudes, so each file has its own. The
    // division for the longitude is on integers: index 85 gives 45.5 + 5 * 0.01 = 45.55 and 5.8 +
    // 2 * 0.01 = 5.82.
    const double centreLat = 45.5 + (index % 40) * 0.01;
    const double centreLon = 5.8 + (index / 40) * 0.01;
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<gpx version=\"1.1\" creator=\"Garmin Connect\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                       " <metadata><time>"
        + UtcCalendar::formatRfc3339(start) + "</time></metadata>\n <trk><name>Sortie "
        + Numbers::format(index + 1) + "</name><type>cycling</type><trkseg>\n";
    // Reserves 300 * 110 = 33,000 bytes beyond the header, to spare repeated reallocation while
    // the points are appended.
    text.reserve(text.size() + pointsPerFile * 110);
    for (int i = 0; i < pointsPerFile; ++i) {
        // Steps of 1.2 degrees; the last point is at 358.8, so the loop stops one step short of
        // its start.
        const double angle = 2.0 * std::numbers::pi * i / pointsPerFile;
        // The radius stays between 0.018 and 0.022 degrees. The index shifts the phase of the
        // wobble, so the shape differs from file to file too.
        const double radius = 0.02 + 0.002 * std::sin(7.0 * angle + index);
        const double lat = centreLat + radius * std::sin(angle);
        // Near 45 degrees north a degree of longitude is about 0.7 of a degree of latitude on the
        // ground; the factor 1.4 makes the loop roughly round.
        const double lon = centreLon + radius * 1.4 * std::cos(angle);
        const double ele = 420.0 + 80.0 * std::sin(3.0 * angle + index * 0.1) + 5.0 * std::sin(29.0 * angle);
        // The last point comes 299 * 5 = 1,495 seconds after the start, well before the next file
        // begins.
        const Date at = start + std::chrono::duration<double>(i * 5.0);
        text += "  <trkpt lat=\"" + Numbers::formatFixed(lat, 6) + "\" lon=\"" + Numbers::formatFixed(lon, 6)
            + "\"><ele>" + Numbers::formatFixed(ele, 1) + "</ele><time>" + UtcCalendar::formatRfc3339(at)
            + "</time></trkpt>\n";
    }
    return text + " </trkseg></trk>\n</gpx>\n";
}

void BM_ImportThousandGPX(benchmark::State& state)
{
    // Declared before everything that uses it, so it is destroyed last, once the store inside it
    // has been closed.
    const TemporaryFolder folder;
    const fs::path inbox = folder.path() / "inbox";
    fs::create_directories(inbox);
    std::vector<fs::path> files;
    files.reserve(fileCount);
    for (int i = 0; i < fileCount; ++i) {
        files.push_back(inbox / ("sortie-" + Numbers::format(i + 1) + ".gpx"));
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before the import reads it.
        std::ofstream(files.back(), std::ios::binary) << recordedGPX(i);
    }

    std::size_t stored = 0;
    double wallSeconds = 0;
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        PersistenceController persistence{folder.path() / "Corvel.sqlite"};
        SqliteActivityRepository repository{persistence};
        FileStorageService storage{std::make_shared<DriveContainer>(folder.path() / "Drive"),
                                   OrganizationPattern::defaultPattern()};
        ImportService service{storage, repository};
        for (const auto& file : files) {
            const ImportProposal proposal = service.proposeImport(file);
            // A duplicate would mean the generated rides are not distinct enough, and the pass
            // would no longer measure a thousand new activities.
            if (proposal.duplicateOfActivityId) {
                state.SkipWithError("a generated file was taken for a duplicate");
                return;
            }
            benchmark::DoNotOptimize(service.commitImport(
                proposal, proposal.suggestedActivityType.value_or(ActivityType::cyclingRoad), proposal.suggestedTitle));
        }
        // Read before the check below and before the services are destroyed at the end of the
        // iteration, so neither is part of this sum.
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        state.PauseTiming();
        // Reading the whole library back is only a check, hence the pause around it.
        stored = repository.fetchSummaries().size();
        state.ResumeTiming();
    }
    if (stored != files.size()) {
        state.SkipWithError("not every file became an activity");
        return;
    }

    // Wall clock, not CPU time: the store's disk writes are part of the cost.
    state.counters["activities_per_second"] =
        static_cast<double>(fileCount) * static_cast<double>(state.iterations()) / wallSeconds;
    state.counters["peak_memory_MB"] = peakResidentMB();
}

} // namespace

// One iteration only: the database and the Drive folder outlive the loop body, so a second pass
// would not start from an empty library.
BENCHMARK(BM_ImportThousandGPX)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
