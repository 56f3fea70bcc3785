// The photo library's costs: a first scan and an unchanged rescan of 20,000
// photos, first scans and rescans of 12,500 to 50,000 photos (in 2,101
// folders at 50,000) against exiv2 and find, unchanged rescans alone against
// find (wall and processor time) in this one process (bench/photo-rescan-peer.sh
// times a rescan by a process of its own), the window query over 100,000
// rows, the distance test of 2,000 located items against 2,000 track points
// with no hit, a 24-megapixel JPEG reduced to a 200-pixel thumbnail, a
// 30-second 1080p clip exported.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <exiv2/exiv2.hpp>
#include <fmt/format.h>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Platform/WholeFile.h"
#include "CorvelCore/Store/StoreConnection.h"
#include "CorvelRender/Media/VideoTranscoder.h"
#include "CorvelRender/Photos/PhotoImages.h"
#include "CorvelRender/Photos/PhotoLibrary.h"
#include "CorvelRender/Photos/PhotoLibraryService.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

constexpr double T = 1718000000;

test::TempDir& scratch()
{
    static test::TempDir dir;
    return dir;
}

PhotoLibrary::Options optionsFor(const fs::path& folder, const std::string& index)
{
    PhotoLibrary::Options options;
    options.folders = {folder};
    options.indexFile = scratch() / index;
    options.thumbnailCache = scratch() / "thumbnails";
    options.privateFolder = scratch() / "private";
    return options;
}

// 20,000 small photos with an EXIF date, offset and position, in folders of 500.
const fs::path& twentyThousandPhotos()
{
    static const fs::path folder = [] {
        const fs::path root = scratch() / "photos";
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const fs::path model = scratch() / "model.jpg";
        image.save(QString::fromStdString(model.string()), "JPEG", 85);
        auto file = Exiv2::ImageFactory::open(model.string());
        file->readMetadata();
        Exiv2::ExifData exif;
        exif["Exif.Photo.DateTimeOriginal"] = "2024:06:10 08:13:20";
        exif["Exif.Photo.OffsetTimeOriginal"] = "+02:00";
        exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
        exif["Exif.GPSInfo.GPSLongitudeRef"] = "E";
        file->setExifData(exif);
        file->writeMetadata();
        for (int i = 0; i < 20'000; ++i) {
            const fs::path sub = root / fmt::format("{:03}", i / 500);
            if (i % 500 == 0)
                fs::create_directories(sub);
            fs::copy_file(model, sub / fmt::format("IMG_{:05}.JPG", i));
        }
        return root;
    }();
    return folder;
}

void BM_FirstScanOf20000Photos(benchmark::State& state)
{
    const fs::path& folder = twentyThousandPhotos();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(scratch() / "first.sqlite");
        PhotoLibrary library(optionsFor(folder, "first.sqlite"));
        state.ResumeTiming();
        benchmark::DoNotOptimize(library.rescan());
    }
    state.SetItemsProcessed(state.iterations() * 20'000);
}
BENCHMARK(BM_FirstScanOf20000Photos)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_UnchangedRescanOf20000Photos(benchmark::State& state)
{
    PhotoLibrary library(optionsFor(twentyThousandPhotos(), "unchanged.sqlite"));
    library.rescan();
    for (auto _ : state)
        benchmark::DoNotOptimize(library.rescan());
}
BENCHMARK(BM_UnchangedRescanOf20000Photos)->Unit(benchmark::kMillisecond);

// `count` small photos like the model above, spread over folders as a
// camera's import tool makes them: 2,101 folders for 50,000 files.
const fs::path& photosInFolders(int count)
{
    static std::map<int, fs::path> made;
    if (auto it = made.find(count); it != made.end())
        return it->second;
    const fs::path root = scratch() / fmt::format("library-{}", count);
    const fs::path model = twentyThousandPhotos() / "000" / "IMG_00000.JPG";
    const int folders = std::max(1, static_cast<int>(std::lround(count * 2101.0 / 50'000)));
    for (int i = 0; i < count; ++i) {
        const int f = i % folders;
        const fs::path sub = root / fmt::format("{:04}", f / 100) / fmt::format("{:02}", f % 100);
        if (i < folders)
            fs::create_directories(sub);
        fs::copy_file(model, sub / fmt::format("IMG_{:06}.JPG", i));
    }
    return made.emplace(count, root).first->second;
}

// Wall time of a shell command, its output thrown away.
double secondsOf(const std::string& command)
{
    const auto start = std::chrono::steady_clock::now();
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A first scan against exiv2 reading the same JPEGs, and the unchanged
// rescan right after it against find listing their sizes and times, each
// run alternating with its peer (the process's cores are theirs too: run it
// under taskset);
// the medians of the runs. Budgets: each within twice its peer's time, at
// every size (growing linearly).
void BM_ScanAgainstExiv2AndFind(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const fs::path& root = photosInFolders(count);
    const std::string quoted = "'" + root.string() + "'";
    // Seven runs unless CORVEL_SCAN_RUNS says otherwise (exiv2 alone takes
    // some tens of seconds at 50,000 files on a loaded machine).
    const char* asked = std::getenv("CORVEL_SCAN_RUNS");
    const int runs = asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : 7;
    std::vector<double> first, exiv2, rescan, find;
    for (auto _ : state) {
        for (int run = 0; run < runs; ++run) {
            const std::string index = fmt::format("peers-{}.sqlite", count);
            fs::remove(scratch() / index);
            PhotoLibrary library(optionsFor(root, index));
            auto start = std::chrono::steady_clock::now();
            const auto report = library.rescan();
            first.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (report.added != static_cast<std::size_t>(count)) {
                state.SkipWithError("not every photo was indexed");
                return;
            }
            exiv2.push_back(secondsOf("find " + quoted + " -name '*.JPG' -print0 | xargs -0 exiv2 -q pr"));
            // Whichever walks the tree first after exiv2 finds the caches
            // exiv2 left: the rescan and find take turns at it.
            if (run % 2 == 1)
                find.push_back(secondsOf("find " + quoted + " -printf '%s %T@ %p\\n'"));
            start = std::chrono::steady_clock::now();
            const auto again = library.rescan();
            rescan.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (again.unchanged != static_cast<std::size_t>(count)) {
                state.SkipWithError("the rescan read files again");
                return;
            }
            if (run % 2 == 0)
                find.push_back(secondsOf("find " + quoted + " -printf '%s %T@ %p\\n'"));
        }
    }
    state.counters["first_scan_s"] = median(first);
    state.counters["exiv2_s"] = median(exiv2);
    state.counters["first_vs_exiv2"] = median(first) / median(exiv2);
    state.counters["rescan_s"] = median(rescan);
    state.counters["find_s"] = median(find);
    state.counters["rescan_vs_find"] = median(rescan) / median(find);
    state.counters["first_us_per_file"] = median(first) * 1e6 / count;
}
BENCHMARK(BM_ScanAgainstExiv2AndFind)->Arg(12'500)->Arg(25'000)->Arg(50'000)->Iterations(1)->Unit(benchmark::kSecond);

// An unchanged rescan against find listing the same tree's sizes and times,
// alternating run by run in one process (pin it with taskset: find inherits
// the core), after one first scan; the medians of the runs (CORVEL_SCAN_RUNS,
// eleven by default). Budget: within twice find's time at every size.
void BM_RescanAgainstFind(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const fs::path& root = photosInFolders(count);
    const std::string quoted = "'" + root.string() + "'";
    const char* asked = std::getenv("CORVEL_SCAN_RUNS");
    const int runs = asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : 11;
    const std::string index = fmt::format("rescan-{}.sqlite", count);
    fs::remove(scratch() / index);
    PhotoLibrary library(optionsFor(root, index));
    if (library.rescan().added != static_cast<std::size_t>(count)) {
        state.SkipWithError("not every photo was indexed");
        return;
    }
    // Processor time beside wall time: on a loaded machine the wall time of
    // either is mostly its wait for the core.
    auto cpuSeconds = [](int who) {
        rusage usage{};
        ::getrusage(who, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
               + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    std::vector<double> rescan, find, rescanCpu, findCpu;
    for (auto _ : state) {
        for (int run = 0; run < runs; ++run) {
            const double cpu = cpuSeconds(RUSAGE_SELF);
            const auto start = std::chrono::steady_clock::now();
            const auto again = library.rescan();
            rescan.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            rescanCpu.push_back(cpuSeconds(RUSAGE_SELF) - cpu);
            if (again.unchanged != static_cast<std::size_t>(count)) {
                state.SkipWithError("the rescan read files again");
                return;
            }
            const double childCpu = cpuSeconds(RUSAGE_CHILDREN);
            find.push_back(secondsOf("find " + quoted + " -printf '%s %T@ %p\\n'"));
            findCpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - childCpu);
        }
    }
    state.counters["rescan_s"] = median(rescan);
    state.counters["find_s"] = median(find);
    state.counters["rescan_vs_find"] = median(rescan) / median(find);
    state.counters["cpu_vs_find"] = median(rescanCpu) / median(findCpu);
    state.counters["rescan_us_per_file"] = median(rescan) * 1e6 / count;
}
BENCHMARK(BM_RescanAgainstFind)->Arg(12'500)->Arg(25'000)->Arg(50'000)->Iterations(1)->Unit(benchmark::kSecond);

// `count` shots of one burst, alike in their first and last 64 KiB and of one
// size, told apart by their middles only; scanned once, then each renamed
// into a folder of its own kind: what is timed is the rescan that pairs each
// shot found with its row.
void BM_AlikeShotsSortedByHand(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::string maker = "MAKERNOTE";
    for (std::size_t i = 0; maker.size() < 70'000; ++i)
        maker += static_cast<char>(i * 7 % 251);
    const auto segment = [](unsigned char marker, const std::string& content) {
        const std::size_t length = content.size() + 2;
        return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                           static_cast<char>(length & 0xFF)}
               + content;
    };
    // Noise, so that the picture alone is over 64 KiB.
    QImage noise(320, 240, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb(static_cast<int>(random() % 256), static_cast<int>(random() % 256), 90));
    const fs::path model = scratch() / "burst-model.jpg";
    noise.save(QString::fromStdString(model.string()), "JPEG", 97);
    std::string picture = readWholeFile(model, 1 << 24);
    const std::string header = segment(0xE2, maker.substr(0, 65'000)) + segment(0xE2, maker.substr(65'000));
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path folder = scratch() / fmt::format("burst-{}", count);
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (int i = 0; i < count; ++i)
            std::ofstream(folder / fmt::format("DSC_{:05}.JPG", i), std::ios::binary)
                << "\xFF\xD8" << header << segment(0xFE, std::to_string(1'000'000 + i)) << picture.substr(2);
        fs::remove(scratch() / "burst.sqlite");
        PhotoLibrary library(optionsFor(folder, "burst.sqlite"));
        library.rescan();
        for (int i = 0; i < count; ++i) {
            const fs::path sub = folder / (i % 3 == 0 ? "keep" : "rejects");
            fs::create_directories(sub);
            fs::rename(folder / fmt::format("DSC_{:05}.JPG", i), sub / fmt::format("sorted-{:05}.jpg", count - i));
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(library.rescan());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_AlikeShotsSortedByHand)->Arg(100)->Arg(1'000)->Arg(3'000)->Arg(6'000)->Iterations(1)->Unit(benchmark::kSecond);

// An index of `rows` items spread over `span` seconds from T, written directly.
std::unique_ptr<PhotoLibrary> indexOf(const std::string& name, int rows, double span,
                                      const std::function<std::optional<Coordinate>(int)>& place)
{
    auto options = optionsFor(scratch() / "none", name);
    fs::remove(options.indexFile);
    auto library = std::make_unique<PhotoLibrary>(options);
    StoreConnection connection(options.indexFile.string());
    StoreTransaction transaction(connection, StoreTransaction::Mode::write);
    auto insert = connection.prepare(
        "INSERT INTO items (id, path, file_name, media_type, width, height, duration, creation_date,"
        " latitude, longitude, size, mtime) VALUES (?1, ?2, ?3, 1, 4000, 3000, 0, ?4, ?5, ?6, 1, 1)");
    for (int i = 0; i < rows; ++i) {
        const auto at = place(i);
        insert.bind(1, Uuid::random().toString())
            .bind(2, fmt::format("/photos/IMG_{:06}.JPG", i))
            .bind(3, fmt::format("IMG_{:06}.JPG", i))
            .bind(4, T + span * i / rows)
            .bind(5, at ? std::optional<double>(at->latitude) : std::nullopt)
            .bind(6, at ? std::optional<double>(at->longitude) : std::nullopt)
            .run();
        insert.reset();
    }
    transaction.commit();
    return library;
}

std::vector<Coordinate> trackOf(int count)
{
    std::vector<Coordinate> track;
    for (int i = 0; i < count; ++i)
        track.push_back({45.0 + 0.0001 * i, 6.0 + 0.0001 * i});
    return track;
}

void BM_WindowQueryOn100000Rows(benchmark::State& state)
{
    // A year of photos, unlocated; a three-hour activity holds a hundred of them.
    static auto library = indexOf("window.sqlite", 100'000, 365 * 86400.0, [](int) { return std::nullopt; });
    const auto track = trackOf(2000);
    const Date start = dateFromSeconds(T + 180 * 86400.0);
    const Date end = addSeconds(start, 3 * 3600.0 + 3600);
    for (auto _ : state)
        benchmark::DoNotOptimize(PhotoLibraryService::fetchAssets(*library, start, end, track, 300));
}
BENCHMARK(BM_WindowQueryOn100000Rows)->Unit(benchmark::kMillisecond);

void BM_DistanceLoop2000By2000WithNoHit(benchmark::State& state)
{
    // Every item some kilometres off the track.
    static auto library = indexOf("distance.sqlite", 2000, 3600, [](int i) {
        return std::optional<Coordinate>(Coordinate{45.1 + 0.00001 * i, 5.9});
    });
    const auto track = trackOf(2000);
    for (auto _ : state) {
        auto found = PhotoLibraryService::fetchAssets(*library, dateFromSeconds(T), dateFromSeconds(T + 3600), track, 300);
        if (!found.empty())
            state.SkipWithError("an item was in reach");
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_DistanceLoop2000By2000WithNoHit)->Unit(benchmark::kMillisecond);

void BM_ThumbnailOf24MegapixelJpeg(benchmark::State& state)
{
    static const fs::path file = [] {
        QImage image(6000, 4000, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgb(x % 256, y % 256, (x + y) % 256);
        }
        const fs::path path = scratch() / "big.jpg";
        image.save(QString::fromStdString(path.string()), "JPEG", 90);
        return path;
    }();
    PhotoAsset asset;
    asset.path = file;
    asset.fileName = "big.jpg";
    asset.mediaType = PhotoMediaType::image;
    for (auto _ : state) {
        auto image = PhotoImages::load(asset, QSize(200, 200), PhotoImages::ContentMode::aspectFill);
        if (!image || image->height() != 200)
            state.SkipWithError("no thumbnail");
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_ThumbnailOf24MegapixelJpeg)->Unit(benchmark::kMillisecond);

void BM_Export30SecondsOf1080p(benchmark::State& state)
{
    static const fs::path clip = [] {
        const fs::path path = scratch() / "1080p.mp4";
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-f", "lavfi",
                                "-i", "sine=frequency=440:sample_rate=48000", "-t", "30", "-c:v", "libx264", "-preset",
                                "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", QString::fromStdString(path.string())});
        ffmpeg.waitForFinished(600'000);
        return path;
    }();
    const fs::path out = scratch() / "export.mp4";
    for (auto _ : state) {
        VideoTranscodeOptions options;
        options.end = 30;
        options.quality = 18;
        if (!VideoTranscoder::transcode(clip, out, options))
            state.SkipWithError("export failed");
    }
    // Seconds of work per second of film; at most 1.5 is asked.
    state.counters["realTimeFactor"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 30, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Export30SecondsOf1080p)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
} // namespace corvel
