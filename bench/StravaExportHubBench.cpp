// Importing a Strava bulk export folder through the service hub: activities
// per second and peak memory. The export (activities.csv and 2,000 small GPX
// tracks, every fifth one gzip-compressed) and the hub's home are generated
// into a temporary folder and removed at the end.

#include <QCoreApplication>

#include <qcoro/qcorotask.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Platform/Deflate.h"
#include "CorvelCore/Platform/UtcCalendar.h"

namespace fs = std::filesystem;

namespace {

// Writes a synthetic export to disk, imports it in one call and checks the number of stored
// activities. For each index, generateExport adds a CSV row and a track file, and the compressed
// ones pass through writeGzip with its checksum and length trailer. All of this happens before the
// timed loop, and the contents depend on the index alone, so each run imports the same data. The
// hub must be gone before the folder that holds its home is deleted.
constexpr int activityCount = 2000;
constexpr int pointsPerActivity = 300;
// Indexes 0, 5, 10 and so on up to 1995 are compressed, 400 files of the 2,000.
constexpr int compressedEvery = 5;
constexpr std::int64_t firstActivityId = 1000000000;

// This is the highest value since the process started and it never falls, so it also covers
// generating the export.
double peakResidentMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// The CRC-32 that gzip stores, taken a byte at a time through a table built on the first call. The
// text "123456789" gives 0xCBF43926, and empty input gives 0.
std::uint32_t crc32(std::span<const std::uint8_t> bytes)
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            // One step per bit, lowest first: 128 is shifted down to 1 in seven steps, and the
            // eighth turns it into 0xEDB88320.
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : bytes)
        crc = table[(crc ^ byte) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Writes the low byte first, as gzip requires whatever the machine's own order: 0x11223344 goes
// out as 44 33 22 11.
void put32(std::ofstream& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.put(static_cast<char>(value >> shift));
}

// One gzip member holding `text`, streamed straight to the file.
void writeGzip(std::ofstream& out, const std::string& text)
{
    const std::span<const std::uint8_t> input(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    // The result has to be a bare deflate stream, since the gzip header and trailer are written
    // here around it.
    const auto payload = corvel::Deflate::compress(input);
    if (!payload)
        std::abort();
    // Member header: deflate, no flags, no time, unknown OS.
    constexpr char header[] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 0, 3};
    // The array comes from a braced list, with no closing zero, so sizeof is exactly the ten
    // header bytes.
    out.write(header, sizeof header);
    out.write(reinterpret_cast<const char*>(payload->data()), static_cast<std::streamsize>(payload->size()));
    // The trailer holds the checksum and then the length, both of the uncompressed text; a reader
    // checks its output against them.
    put32(out, crc32(input));
    put32(out, static_cast<std::uint32_t>(text.size()));
}

// One ride a day from 2015-01-01, each starting at its own minute and place.
std::string gpxTrack(int index, corvel::Date start)
{
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<gpx creator=\"StravaGPX\" version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                       " <metadata>\n  <time>" + corvel::UtcCalendar::formatRfc3339(start) + "</time>\n </metadata>\n"
                       " <trk>\n  <name>Sortie " + std::to_string(index) + "</name>\n  <type>1</type>\n  <trkseg>\n";
    // Starts form a grid 200 wide, so no two activities share a place: index 1999 starts at
    // 45.0995, 5.5045.
    const double startLat = 45.0 + 0.0005 * (index % 200);
    const double startLon = 5.5 + 0.0005 * (index / 200);
    for (int i = 0; i < pointsPerActivity; ++i) {
        const corvel::Date at = start + std::chrono::duration<double>(5.0 * i);
        body += fmt::format("   <trkpt lat=\"{:.7f}\" lon=\"{:.7f}\">\n    <ele>{:.1f}</ele>\n"
                            "    <time>{}</time>\n   </trkpt>\n",
                            startLat + 0.0002 * i, startLon + 0.0001 * i, 300.0 + 40.0 * std::sin(i / 30.0),
                            corvel::UtcCalendar::formatRfc3339(at));
    }
    body += "  </trkseg>\n </trk>\n</gpx>\n";
    return body;
}

void generateExport(const fs::path& folder)
{
    // Creates the export folder as well; opening the CSV stream would not create it.
    fs::create_directories(folder / "activities");
    std::ofstream csv(folder / "activities.csv", std::ios::binary);
    csv << "id,date,name,type,description,elapsed_time,distance,commute,gear,filename\n";
    const corvel::Date first = corvel::UtcCalendar::date(2015, 1, 1, 6, 0);
    for (int index = 0; index < activityCount; ++index) {
        const std::int64_t id = firstActivityId + index;
        // The minute offset wraps at 600, so starts stay between 06:00 and 15:59 of their own day.
        // Index 1 starts on 2015-01-02 at 06:01.
        const corvel::Date start = first + std::chrono::duration<double>(86400.0 * index + 60.0 * (index % 600));
        const std::string track = gpxTrack(index, start);
        const bool compressed = index % compressedEvery == 0;
        const std::string name = fmt::format("activities/{}.gpx{}", id, compressed ? ".gz" : "");
        std::ofstream out(folder / name, std::ios::binary);
        if (compressed) {
            writeGzip(out, track);
        } else {
            out << track;
        }
        std::string date = corvel::UtcCalendar::formatRfc3339(start); // 2015-01-01T06:00:00Z
        // Position 10 is the T between date and time; with the final Z dropped, the CSV gets
        // "2015-01-01 06:00:00".
        date[10] = ' ';
        date.pop_back();
        // Fields follow the header's order, with description and gear left empty. The elapsed time
        // is 5 × 299 = 1495 s, matching the track's last point; the distance is a fixed figure.
        csv << fmt::format("{},{},Sortie {},Ride,,{},{:.1f},false,,{}\n", id, date, index,
                           5 * (pointsPerActivity - 1), 7000.0, name);
    }
}

// The caller owns the folder and has to remove it.
fs::path makeTempFolder()
{
    std::string tmpl = (fs::temp_directory_path() / "corvel-bench-strava-hub-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr)
        std::abort();
    return tmpl;
}

void BM_StravaExportThroughHub(benchmark::State& state)
{
    const fs::path root = makeTempFolder();
    const fs::path exportFolder = root / "export";
    generateExport(exportFolder);
    std::size_t imported = 0;
    {
        corvel::AppServices hub(corvel::AppServices::Folders::under(root / "home"));
        for (auto _ : state) {
            QCoro::waitFor(hub.imports().importStravaArchive(exportFolder, corvel::ActivityType::other));
            // Counted from the repository rather than from the import's own report. The fetch is
            // inside the timed loop, so it is part of the measure.
            imported = hub.repository().fetchSummaries().size();
        }
        // Read while the hub still exists. A reported import error takes precedence over a wrong
        // count.
        std::string failure;
        if (!hub.importError().isNull())
            failure = hub.importError().toStdString();
        else if (imported != std::size_t(activityCount))
            failure = fmt::format("{} of {} activities imported: {}", imported, activityCount,
                                  hub.imports().watchedFolderScan().summary().toStdString());
        if (!failure.empty())
            state.SkipWithError(failure.c_str());
    }
    // kIsRate divides the count by the elapsed time. The value is that of the last import, not a
    // sum, so it relies on the single iteration set below.
    state.counters["activities_per_s"] =
        benchmark::Counter(static_cast<double>(imported), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MB"] = peakResidentMB();
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

// One iteration only, because a second would import the same export into a library that already
// holds it.
BENCHMARK(BM_StravaExportThroughHub)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

