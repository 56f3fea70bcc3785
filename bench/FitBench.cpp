// FIT decoding speed, and listing and extracting a large zip archive with
// flat memory. Peak resident memory is reported from getrusage; the FIT
// benchmarks start their peak afresh once the ride is written, so that it is
// the decoding's own.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <malloc.h>
#include <unistd.h>
#include <sys/resource.h>

#include "CorvelCore/Import/FITParser.h"
#include "CorvelCore/Import/ZipArchive.h"
#include "tests/Import/FitBuilder.h"
#include "tests/Import/ZipBuilder.h"

using namespace corvel;
using namespace corvel::test;

namespace {

// The kernel keeps this figure as a high-water mark, so freeing memory never lowers it. Without a
// restartPeakMiB call first, it also covers whatever ran earlier in the process.
double peakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// The resident memory now, the allocator's free memory given back first;
// the peak starts again from it (Linux 4.0 on).
double restartPeakMiB()
{
    ::malloc_trim(0);
    // Writing 5 here resets the peak to the current resident size. The temporary stream closes at
    // the end of the statement, so the reset has reached the kernel before the status is read
    // below.
    std::ofstream("/proc/self/clear_refs") << "5";
    std::ifstream status("/proc/self/status");
    // The label is six characters long. stod skips the blanks after it and stops at the unit, so a
    // line giving 204800 kB returns 200.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stod(line.substr(6)) / 1024.0;
    // Reached when the status file cannot be opened or has no such line; a baseline of 0 therefore
    // means unknown.
    return 0;
}

// How the ride's records are laid out.
enum class Layout {
    // As a Garmin Edge 800 or Forerunner 910XT writes them: every record a
    // normal one of time, position, distance, altitude, speed and heart rate,
    // 22 bytes (a million make 21 MiB).
    device,
    // The fewest bytes a record with a position takes: compressed headers and
    // no distance or speed, a full record every 60th, 15 bytes a record.
    minimal,
};

// Local type 1 carries a full timestamp, and local type 2 has the same fields without it. A full
// record takes 19 bytes with its header byte and a compressed one 15, so a million records come to
// about 15.1 million bytes.
FitBuilder::Bytes minimalRideOf(std::size_t count)
{
    FitBuilder b;
    // Each triple is field number, size in bytes and base type. The message bytes must fill the
    // declared sizes exactly: two for the number, then eight for the text, padded with zeros.
    b.define(0, 0, {{1, 2, fit::uint16}, {8, 8, fit::string}})
        .message(0, {1, 0, 'E', 'd', 'g', 'e', 0, 0, 0, 0})
        .define(1, 20, {{253, 4, fit::uint32}, {0, 4, fit::sint32}, {1, 4, fit::sint32}, {2, 2, fit::uint16},
                        {3, 1, fit::uint8}, {4, 1, fit::uint8}, {7, 2, fit::uint16}})
        .define(2, 20, {{0, 4, fit::sint32}, {1, 4, fit::sint32}, {2, 2, fit::uint16}, {3, 1, fit::uint8},
                        {4, 1, fit::uint8}, {7, 2, fit::uint16}});
    std::uint32_t time = 1'000'000'000;
    for (std::size_t i = 0; i < count; ++i, ++time) {
        const auto lat = static_cast<std::uint32_t>(520'000'000 + i * 10);
        // The index is made signed before the subtraction, since mixing it with an unsigned size
        // would make the whole expression unsigned. The cast then keeps the two's complement bits,
        // which the sint32 field reads back as negative: -94,000,000 is stored as 4,200,967,296.
        const auto lon = static_cast<std::uint32_t>(-94'000'000 - static_cast<std::int64_t>(i) * 7);
        const auto alt = static_cast<std::uint16_t>(2600 + i % 400);
        // A compressed header holds only the low five bits of the time, so a reader needs an
        // earlier full timestamp to build on. The start is a multiple of 32, so record 31 carries
        // 31 and record 32 carries 0 again; as records are one second apart, that step back can
        // only mean one wrap.
        if (i % 60 == 0)
            b.message(1, FitBuilder::le({{time, 4}, {lat, 4}, {lon, 4}, {alt, 2}, {140, 1}, {85, 1}, {210, 2}}));
        else
            b.compressed(2, static_cast<std::uint8_t>(time & 31),
                         FitBuilder::le({{lat, 4}, {lon, 4}, {alt, 2}, {141, 1}, {86, 1}, {205, 2}}));
    }
    return b.build();
}

FitBuilder::Bytes deviceRideOf(std::size_t count)
{
    FitBuilder b;
    // File identity: an activity of a Garmin Edge 800.
    b.define(0, 0, {{0, 1, fit::enumType}, {1, 2, fit::uint16}, {2, 2, fit::uint16}, {3, 4, fit::uint32z},
                    {4, 4, fit::uint32}})
        .message(0, FitBuilder::le({{4, 1}, {1, 2}, {1169, 2}, {3'812'345'678, 4}, {1'000'000'000, 4}}))
        .define(6, 20, {{253, 4, fit::uint32}, {0, 4, fit::sint32}, {1, 4, fit::sint32}, {5, 4, fit::uint32},
                        {2, 2, fit::uint16}, {6, 2, fit::uint16}, {3, 1, fit::uint8}});
    std::uint32_t time = 1'000'000'000;
    for (std::size_t i = 0; i < count; ++i, ++time) {
        const auto lat = static_cast<std::uint32_t>(520'000'000 + i * 10);
        const auto lon = static_cast<std::uint32_t>(-94'000'000 - static_cast<std::int64_t>(i) * 7);
        // The last of a million records stands at 649,999,350 cm, well within 32 bits; the field
        // would wrap after about 6.6 million records.
        const auto distance = static_cast<std::uint32_t>(i * 650);        // centimetres
        // Runs from 2600 to 2999, which is 20 m to 99.8 m, then starts again.
        const auto alt = static_cast<std::uint16_t>(2600 + i % 400);      // (metres + 500) × 5
        const auto speed = static_cast<std::uint16_t>(6000 + i % 1500);   // mm/s
        const auto heartRate = static_cast<std::uint8_t>(120 + i % 50);
        b.message(6, FitBuilder::le({{time, 4}, {lat, 4}, {lon, 4}, {distance, 4}, {alt, 2}, {speed, 2},
                                     {heartRate, 1}}));
    }
    return b.build();
}

FitBuilder::Bytes rideOf(Layout layout, std::size_t count)
{
    return layout == Layout::device ? deviceRideOf(count) : minimalRideOf(count);
}

void BM_FitDecodeMillionRecords(benchmark::State& state, Layout layout)
{
    const auto file = rideOf(layout, 1'000'000);
    std::size_t points = 0;
    std::size_t capacity = 0;
    // The file's bytes are the caller's here, so they count in the peak.
    const double before = restartPeakMiB();
    // The track is destroyed at the end of each pass, so the peak reflects one decoded ride and
    // not the sum of the passes.
    for (auto _ : state) {
        const auto track = FITParser{}.parse(file);
        points = track.points.size();
        capacity = track.points.capacity();
        benchmark::DoNotOptimize(track.points.data());
    }
    // The count from the last pass stands for all of them, since each decodes the same bytes:
    // three passes of a million points give 3,000,000 items.
    state.SetItemsProcessed(static_cast<std::int64_t>(static_cast<std::size_t>(state.iterations()) * points));
    state.SetBytesProcessed(static_cast<std::int64_t>(static_cast<std::size_t>(state.iterations()) * file.size()));
    state.counters["records"] = static_cast<double>(points);
    state.counters["file_MiB"] = static_cast<double>(file.size()) / (1 << 20);
    // Capacity is used rather than size, so that the spare room left by the vector's growth is
    // counted as well.
    state.counters["points_MiB"] = static_cast<double>(capacity * sizeof(TrackPoint)) / (1 << 20);
    state.counters["rss_before_MiB"] = before;
    state.counters["peak_rss_MiB"] = peakResidentMiB();
}
// With a fixed iteration count the library has no need to rerun the function to find one, which
// would build the ride again each time.
BENCHMARK_CAPTURE(BM_FitDecodeMillionRecords, device, Layout::device)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_FitDecodeMillionRecords, minimal, Layout::minimal)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same ride read from a file, as an import or `trackinfo` reads it.
void BM_FitParseFileMillionRecords(benchmark::State& state, Layout layout)
{
    // The process id keeps two runs at the same time from sharing a file.
    const auto path = std::filesystem::temp_directory_path()
        / ("corvel-bench-" + std::to_string(::getpid()) + ".fit");
    {
        // The inner scope frees the ride's bytes before the peak is restarted, so unlike in the
        // in-memory benchmark they are not part of the baseline. The stream is closed by then too,
        // and the file complete.
        const auto file = rideOf(layout, 1'000'000);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    // CORVEL_BENCH_FIT_COPY keeps a copy of the ride there, to time another reader on it.
    if (const char* copy = std::getenv("CORVEL_BENCH_FIT_COPY"))
        std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    std::size_t points = 0;
    std::size_t capacity = 0;
    const double before = restartPeakMiB();
    for (auto _ : state) {
        const auto track = FITParser{}.parseFile(path);
        points = track.points.size();
        capacity = track.points.capacity();
        benchmark::DoNotOptimize(track.points.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(static_cast<std::size_t>(state.iterations()) * points));
    state.counters["records"] = static_cast<double>(points);
    state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
    state.counters["points_MiB"] = static_cast<double>(capacity * sizeof(TrackPoint)) / (1 << 20);
    state.counters["rss_before_MiB"] = before;
    state.counters["peak_rss_MiB"] = peakResidentMiB();
    // Must come after the file size has been read for the counter above.
    std::filesystem::remove(path);
}
BENCHMARK_CAPTURE(BM_FitParseFileMillionRecords, device, Layout::device)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_FitParseFileMillionRecords, minimal, Layout::minimal)->Unit(benchmark::kMillisecond)->Iterations(3);

// Writes a zip of `members` stored members of `memberSize` bytes straight to
// disk, so that generating it costs no memory either.
void writeLargeZip(const std::filesystem::path& path, std::size_t members, std::size_t memberSize)
{
    std::ofstream out(path, std::ios::binary);
    Bytes content(memberSize);
    // The quotient shifts the pattern so that it does not simply repeat every 256 bytes: byte 256
    // becomes 1, where the product alone would give 0 as at the start.
    for (std::size_t i = 0; i < memberSize; ++i)
        content[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
    Bytes directory;
    // Where the next local header will begin. It is written to 32-bit fields, so the members
    // together must stay below 4 GiB.
    std::uint64_t offset = 0;
    for (std::size_t m = 0; m < members; ++m) {
        // Starting at 1,000,000 keeps the number seven digits wide, so each name here is 22 bytes
        // and each local header 52.
        const std::string name = "activities/" + std::to_string(1'000'000 + m) + ".fit";
        Bytes header;
        put32(header, 0x04034b50);
        put16(header, 20); put16(header, 0); put16(header, 0); put32(header, 0); put32(header, 0);
        // Compressed and uncompressed size are equal because the members are stored, not deflated.
        put32(header, static_cast<std::uint32_t>(memberSize)); put32(header, static_cast<std::uint32_t>(memberSize));
        put16(header, static_cast<std::uint32_t>(name.size())); put16(header, 0);
        header.insert(header.end(), name.begin(), name.end());
        out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
        content[0] = static_cast<std::uint8_t>(m);
        out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));

        // The member's central directory entry is gathered in memory until the members are
        // written. At 68 bytes an entry, 10,000 members need only 680,000 bytes.
        put32(directory, 0x02014b50);
        put16(directory, 20); put16(directory, 20); put16(directory, 0); put16(directory, 0);
        put32(directory, 0); put32(directory, 0);
        put32(directory, static_cast<std::uint32_t>(memberSize)); put32(directory, static_cast<std::uint32_t>(memberSize));
        put16(directory, static_cast<std::uint32_t>(name.size())); put16(directory, 0); put16(directory, 0);
        put16(directory, 0); put16(directory, 0); put32(directory, 0); put32(directory, static_cast<std::uint32_t>(offset));
        directory.insert(directory.end(), name.begin(), name.end());
        // Advanced only after the entry has recorded the offset, which must point at this member's
        // own header. The second member starts at 52 + 200,000 = 200,052.
        offset += header.size() + memberSize;
    }
    Bytes end;
    put32(end, 0x06054b50);
    put16(end, 0); put16(end, 0);
    // Both counts are 16 bits wide, so the member count must stay below 65,535, the value that
    // marks a zip64 archive.
    put16(end, static_cast<std::uint32_t>(members)); put16(end, static_cast<std::uint32_t>(members));
    // After the last member, the offset is where the directory begins, so the directory has to be
    // the next thing written.
    put32(end, static_cast<std::uint32_t>(directory.size())); put32(end, static_cast<std::uint32_t>(offset));
    put16(end, 0);
    out.write(reinterpret_cast<const char*>(directory.data()), static_cast<std::streamsize>(directory.size()));
    out.write(reinterpret_cast<const char*>(end.data()), static_cast<std::streamsize>(end.size()));
}

void BM_ZipListAndExtractTwoGigabytes(benchmark::State& state)
{
    constexpr std::size_t members = 10'000;
    constexpr std::size_t memberSize = 200'000; // 2 GB in all
    const auto path = std::filesystem::temp_directory_path()
        / ("corvel-bench-" + std::to_string(::getpid()) + ".zip");
    writeLargeZip(path, members, memberSize);
    // This is the peak so far, not the present use, and it is not restarted. Flat memory shows as
    // an after figure close to this one.
    const double rssBefore = peakResidentMiB();
    std::uint64_t extracted = 0;
    for (auto _ : state) {
        // Opened anew in each pass, so that reading the directory is timed along with the
        // extraction.
        const auto archive = ZipArchive::open(path);
        for (const auto& entry : archive.entries()) {
            // Freed before the next member is extracted, so the loop itself holds one member's
            // bytes at a time.
            const auto bytes = archive.extract(entry);
            extracted += bytes.size();
            benchmark::DoNotOptimize(bytes.data());
        }
    }
    // The total already spans all passes, 4 GB for two, so it is not multiplied by the iterations
    // as in the FIT benchmarks.
    state.SetBytesProcessed(static_cast<std::int64_t>(extracted));
    state.counters["members"] = static_cast<double>(members);
    state.counters["archive_GB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e9;
    state.counters["peak_rss_before_MiB"] = rssBefore;
    state.counters["peak_rss_after_MiB"] = peakResidentMiB();
    std::filesystem::remove(path);
}
BENCHMARK(BM_ZipListAndExtractTwoGigabytes)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

// The benchmarks selected run in one process by default, so the zip benchmark's peaks can include
// those of the FIT benchmarks before it; select it alone with --benchmark_filter for figures of
// its own.
BENCHMARK_MAIN();
