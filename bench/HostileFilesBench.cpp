// Refusals of huge and hostile track files: sparse files of zeros above and
// just under the size cap (FIT, GPX, a GPX with a valid head), and GPX start
// tags of 10^6 and 10^7 attributes (11 and 119 MB), read by the import service
// or streamed from their file. Each file is written once, streamed to disk,
// before its benchmark; run each benchmark in its own process
// (--benchmark_filter, /usr/bin/time -v) for a peak resident memory of its own.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Import/ImportError.h"
#include "CorvelCore/Import/ImportService.h"
#include "CorvelCore/Store/DriveContainer.h"
#include "CorvelCore/Store/FileStorageService.h"
#include "CorvelCore/Store/OrganizationPattern.h"
#include "CorvelCore/Store/PersistenceController.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"

namespace {

namespace fs = std::filesystem;
using namespace corvel;

// A folder of the program's own, removed when it ends.
struct BenchFolder {
    fs::path path = fs::temp_directory_path() / ("corvel-bench-hostile-" + std::to_string(::getpid()));
    BenchFolder() { fs::create_directories(path); }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    ~BenchFolder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

BenchFolder& folder()
{
    static BenchFolder f;
    return f;
}

// The import service over a store in the bench folder.
struct Services {
    PersistenceController persistence{folder().path / "Corvel.sqlite"};
    SqliteActivityRepository repository{persistence};
    std::shared_ptr<DriveContainer> container = std::make_shared<DriveContainer>(folder().path / "Drive");
    FileStorageService storage{container, OrganizationPattern::defaultPattern()};
    ImportService service{storage, repository};
};

fs::path sparseFile(const std::string& name, std::uint64_t size, const std::string& head = {})
{
    const fs::path file = folder().path / name;
    std::ofstream(file, std::ios::binary) << head;
    fs::resize_file(file, size);
    return file;
}

// One start tag of `count` attributes, written piece by piece.
fs::path attributeFile(std::size_t count)
{
    const fs::path file = folder().path / ("attributes-" + std::to_string(count) + ".gpx");
    std::ofstream out(file, std::ios::binary);
    out << "<?xml version=\"1.0\"?><gpx version=\"1.1\"><trk><trkseg><trkpt lat=\"45\" lon=\"6\"";
    for (std::size_t i = 0; i < count; ++i)
        out << " a" << i << "=\"1\"";
    out << "/></trkseg></trk></gpx>";
    return file;
}

void reportPeak(benchmark::State& state, const fs::path& file)
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["file_MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
}

template <typename Read>
void refuse(benchmark::State& state, const fs::path& file, Read&& read)
{
    for (auto _ : state) {
        try {
            read(file);
            state.SkipWithError("read instead of refused");
            return;
        } catch (const std::exception&) {
        }
    }
    reportPeak(state, file);
}

void importing(benchmark::State& state, const fs::path& file)
{
    static Services services;
    refuse(state, file, [](const fs::path& f) { services.service.proposeImport(f); });
}

constexpr std::uint64_t twoGigabytes = std::uint64_t(2) << 30;
const std::string gpxHead = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\"><trk><trkseg><trkpt lat=\"45\" lon=\"6\">";

void BM_ImportSparseFit2GB(benchmark::State& state) { importing(state, sparseFile("zeros.fit", twoGigabytes)); }
void BM_ImportSparseGpx2GB(benchmark::State& state) { importing(state, sparseFile("zeros.gpx", twoGigabytes)); }
void BM_ImportSparseFitUnderCap(benchmark::State& state)
{
    importing(state, sparseFile("under.fit", maximumTrackFileSize));
}
void BM_ImportSparseGpxUnderCap(benchmark::State& state)
{
    importing(state, sparseFile("under.gpx", maximumTrackFileSize));
}
void BM_ImportGpxValidHeadUnderCap(benchmark::State& state)
{
    importing(state, sparseFile("head.gpx", maximumTrackFileSize, gpxHead));
}
void BM_ImportAttributes(benchmark::State& state)
{
    importing(state, attributeFile(static_cast<std::size_t>(state.range(0))));
}
void BM_StreamAttributes(benchmark::State& state)
{
    refuse(state, attributeFile(static_cast<std::size_t>(state.range(0))),
           [](const fs::path& f) { (void)GPXParser::parseFile(f); });
}

} // namespace

BENCHMARK(BM_ImportSparseFit2GB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportSparseGpx2GB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportSparseFitUnderCap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportSparseGpxUnderCap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportGpxValidHeadUnderCap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportAttributes)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StreamAttributes)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
