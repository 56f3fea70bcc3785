// Reading a large Apple Health export: throughput and peak memory. The export
// is generated into a temporary folder (about 1 GB of records with a workout
// every few thousand of them) and removed at the end.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "CorvelCore/Import/AppleHealthImporter.h"

namespace fs = std::filesystem;

namespace {

// A lower bound: whole blocks are written until the file reaches 1,073,741,824 bytes, so it ends
// slightly larger.
constexpr std::size_t targetBytes = std::size_t{1} << 30;

// Set by generateExport() and read by the benchmark and by the cleanup in main(), so generation
// has to come first.
fs::path exportFolder;
std::size_t exportBytes = 0;

// The highest value since the process started, which never goes down. Memory used by the scan
// shows only as growth over the figure main() prints beforehand.
double peakResidentMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

void generateExport()
{
    std::string tmpl = (fs::temp_directory_path() / "corvel-bench-health-XXXXXX").string();
    // mkdtemp() replaces the X's in place, so afterwards the string holds the real folder name.
    if (::mkdtemp(tmpl.data()) == nullptr)
        std::abort();
    exportFolder = tmpl;
    std::FILE* file = std::fopen((exportFolder / "export.xml").c_str(), "wb");
    if (file == nullptr)
        std::abort();
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE HealthData [\n"
                             "<!ELEMENT HealthData ANY>\n]>\n<HealthData locale=\"fr_FR\">\n";
    const std::string record =
        "  <Record type=\"HKQuantityTypeIdentifierHeartRate\" sourceName=\"Montre\" sourceVersion=\"10.1\" "
        "unit=\"count/min\" creationDate=\"2024-01-15 10:15:00 +0100\" startDate=\"2024-01-15 10:15:00 +0100\" "
        "endDate=\"2024-01-15 10:15:00 +0100\" value=\"72\">\n"
        "   <MetadataEntry key=\"HKMetadataKeyHeartRateMotionContext\" value=\"0\"/>\n  </Record>\n";
    // Only the reference to the route is written; no GPX file is created beside export.xml.
    const std::string workout =
        "  <Workout workoutActivityType=\"HKWorkoutActivityTypeCycling\" duration=\"68.2\" durationUnit=\"min\" "
        "totalDistance=\"15.8\" totalDistanceUnit=\"km\" startDate=\"2024-02-10 10:00:00 +0100\" "
        "endDate=\"2024-02-10 11:08:12 +0100\">\n   <WorkoutRoute>\n"
        "    <FileReference path=\"/workout-routes/route_2024-02-10_10.00am.gpx\"/>\n   </WorkoutRoute>\n"
        "  </Workout>\n";
    // 5,000 records and one workout, built once and written repeatedly, so generating the file
    // needs memory for one block and not for the whole export.
    std::string block;
    for (int i = 0; i < 5000; ++i)
        block += record;
    block += workout;
    std::size_t written = std::fwrite(head.data(), 1, head.size(), file);
    while (written < targetBytes)
        written += std::fwrite(block.data(), 1, block.size(), file);
    // 14 is the length of the closing tag with its newline.
    written += std::fwrite("</HealthData>\n", 1, 14, file);
    std::fclose(file);
    exportBytes = written;
}

void BM_AppleHealthScan(benchmark::State& state)
{
    corvel::AppleHealthImporter importer;
    std::size_t workouts = 0;
    for (auto _ : state) {
        const auto result = importer.scan(exportFolder);
        workouts = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    // File size times iterations, which the library divides by elapsed time to give bytes per
    // second.
    state.SetBytesProcessed(static_cast<std::int64_t>(exportBytes) * state.iterations());
    state.counters["file_MB"] = static_cast<double>(exportBytes) / 1e6;
    state.counters["workouts"] = static_cast<double>(workouts);
    state.counters["peak_RSS_MB"] = peakResidentMB();
}
// The count is fixed at two because each iteration reads the whole export.
BENCHMARK(BM_AppleHealthScan)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

// Replaces the library's stock main so that the export is generated once, before any benchmark
// runs, and removed after the last.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    generateExport();
    std::fprintf(stderr, "generated %.1f MB, peak RSS before scanning %.1f MB\n",
                 static_cast<double>(exportBytes) / 1e6, peakResidentMB());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // With an error code, a failed removal neither throws nor changes the exit status.
    std::error_code error;
    fs::remove_all(exportFolder, error);
    return 0;
}
