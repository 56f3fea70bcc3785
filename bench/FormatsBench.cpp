// Reading a 100 MB GPX file with heart rate and cadence extensions, from
// memory and streamed from its file, beside expat alone over the same bytes
// with empty callbacks. Reports throughput and the process's peak resident
// memory after each benchmark (run each benchmark in its own process with
// --benchmark_filter for a peak of its own).

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <expat.h>
#include <sys/resource.h>
#include <unistd.h>

#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/WholeFile.h"
#include "CorvelCore/Platform/UtcCalendar.h"

namespace {

constexpr std::size_t kTargetBytes = 100u * 1000u * 1000u;

// The temporary file, removed when the program ends.
struct BenchFile {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("corvel-bench-" + std::to_string(::getpid()) + ".gpx");
    BenchFile() = default;
    BenchFile(const BenchFile&) = delete;
    BenchFile& operator=(const BenchFile&) = delete;
    ~BenchFile()
    {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

// Written to a temporary file once, kept for the streamed read.
const std::filesystem::path& documentFile()
{
    static const BenchFile file;
    static const bool written = [](const std::filesystem::path& path) {
        // Written piece by piece, so that making the file sets no memory peak.
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            std::abort();
        std::size_t size = 0;
        const auto put = [&](const std::string& piece) {
            if (std::fwrite(piece.data(), 1, piece.size(), f) != piece.size())
                std::abort();
            size += piece.size();
        };
        put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"bench\" "
            "xmlns=\"http://www.topografix.com/GPX/1/1\" "
            "xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v1\">\n"
            "  <trk>\n    <name>Bench</name>\n    <trkseg>\n");
        const corvel::Date start = corvel::UtcCalendar::date(2024, 5, 1, 6, 0, 0);
        for (int i = 0; size < kTargetBytes; ++i) {
            put("      <trkpt lat=\"" + corvel::Numbers::formatFixed(45.0 + i * 1e-6, 7) + "\" lon=\""
                + corvel::Numbers::formatFixed(6.0 + i * 1e-6, 7) + "\">\n        <ele>"
                + corvel::Numbers::formatFixed(1000 + (i % 500) * 0.1, 1) + "</ele>\n        <time>"
                + corvel::UtcCalendar::formatRfc3339(corvel::addSeconds(start, i)) + "</time>\n"
                + "        <extensions>\n          <gpxtpx:TrackPointExtension>\n            <gpxtpx:hr>"
                + std::to_string(100 + i % 80) + "</gpxtpx:hr>\n            <gpxtpx:cad>" + std::to_string(70 + i % 30)
                + "</gpxtpx:cad>\n          </gpxtpx:TrackPointExtension>\n        </extensions>\n      </trkpt>\n");
        }
        put("    </trkseg>\n  </trk>\n</gpx>\n");
        if (std::fclose(f) != 0)
            std::abort();
        return true;
    }(file.path);
    (void)written;
    return file.path;
}

// Read back as the import service would.
const std::string& document()
{
    static const std::string bytes = corvel::readWholeFile(documentFile());
    return bytes;
}

void reportPeakMemory(benchmark::State& state)
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["doc_MB"] = static_cast<double>(document().size()) / 1e6;
}

void BM_ExpatEmptyCallbacks(benchmark::State& state)
{
    const std::string& doc = document();
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetElementHandler(parser, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
        XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
        // Fed in the same 1 MiB pieces as the readers' parser.
        constexpr std::size_t chunk = std::size_t{1} << 20;
        bool ok = true;
        for (std::size_t off = 0; ok && off < doc.size(); off += chunk) {
            const std::size_t n = std::min(chunk, doc.size() - off);
            ok = XML_Parse(parser, doc.data() + off, static_cast<int>(n), off + n == doc.size() ? XML_TRUE : XML_FALSE)
                == XML_STATUS_OK;
        }
        XML_ParserFree(parser);
        if (!ok)
            state.SkipWithError("expat failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(static_cast<std::size_t>(state.iterations()) * doc.size()));
    reportPeakMemory(state);
}

void BM_GPXParser(benchmark::State& state)
{
    const std::string& doc = document();
    std::size_t points = 0;
    for (auto _ : state) {
        const auto track = corvel::GPXParser::parse(std::string_view(doc));
        points = track.points.size();
        benchmark::DoNotOptimize(points);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(static_cast<std::size_t>(state.iterations()) * doc.size()));
    state.counters["points"] = static_cast<double>(points);
    reportPeakMemory(state);
}

// The road of trackinfo and of a file read by its path: the file goes straight
// into the XML parser's buffer and is never held whole.
void BM_GPXParserFile(benchmark::State& state)
{
    const auto& path = documentFile();
    std::size_t points = 0;
    for (auto _ : state) {
        const auto track = corvel::GPXParser::parseFile(path);
        points = track.points.size();
        benchmark::DoNotOptimize(points);
    }
    std::error_code ignored;
    const auto size = std::filesystem::file_size(path, ignored);
    state.SetBytesProcessed(static_cast<std::int64_t>(static_cast<std::size_t>(state.iterations()) * size));
    state.counters["points"] = static_cast<double>(points);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace

BENCHMARK(BM_ExpatEmptyCallbacks)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GPXParser)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GPXParserFile)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
