// Hostile pictures through every step the library takes with a file: its
// metadata read as a rescan reads it, its 200-pixel thumbnail (through the
// cache), its 1,280-pixel picture and its 4,096-pixel editing picture. The
// files are made by make-hostile-pictures.py beside this file. Each file runs
// in a process of its own (forked), so that its time and its peak resident
// memory above what the process held before are its own; each should stay
// under 1 s and 200 MB. A counter per file: "<file> ms" and "<file> MB".

#include <benchmark/benchmark.h>

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "CorvelRender/Photos/MediaMetadataReader.h"
#include "CorvelRender/Photos/PhotoImages.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

// Resident memory of this process now, in kilobytes.
long residentKilobytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

void everyStep(const fs::path& file, const fs::path& cache)
{
    PhotoAsset asset;
    asset.localIdentifier = "00000000-0000-4000-8000-000000000001";
    asset.path = file;
    asset.fileName = file.filename().string();
    asset.mediaType = MediaMetadataReader::mediaTypeOfName(asset.fileName);
    // A step that takes a good part of the budget is named.
    auto timed = [&](const char* step, const auto& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > 0.25)
            std::fprintf(stderr, "%s: %s %.2f s\n", asset.fileName.c_str(), step, seconds);
    };
    timed("metadata", [&] { (void)MediaMetadataReader::read(file, asset.mediaType); });
    timed("thumbnail", [&] { (void)PhotoImages::thumbnail(asset, QSize(200, 200), cache); });
    timed("1280", [&] { (void)PhotoImages::load(asset, QSize(1280, 1280), PhotoImages::ContentMode::aspectFit); });
    timed("4096", [&] { (void)PhotoImages::load(asset, QSize(4096, 4096), PhotoImages::ContentMode::aspectFit); });
}

void BM_HostilePictures(benchmark::State& state)
{
    static test::TempDir dir;
    const fs::path folder = dir / "hostile";
    if (!fs::exists(folder)) {
        const int made = QProcess::execute(QStringLiteral("python3"),
                                           {QStringLiteral(CORVEL_BENCH_DIR "/make-hostile-pictures.py"),
                                            QString::fromStdString(folder.string())});
        if (made != 0) {
            state.SkipWithError("make-hostile-pictures.py failed");
            return;
        }
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    double worstSeconds = 0;
    double worstMegabytes = 0;
    for (auto _ : state) {
        for (const fs::path& file : files) {
            const long before = residentKilobytes();
            const auto start = std::chrono::steady_clock::now();
            const pid_t child = ::fork();
            if (child == 0) {
                everyStep(file, dir / "cache");
                ::_exit(0);
            }
            int status = 0;
            rusage usage{};
            ::wait4(child, &status, 0, &usage);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const double megabytes = static_cast<double>(std::max(0L, usage.ru_maxrss - before)) / 1024.0;
            const std::string name = file.filename().string();
            state.counters[name + " ms"] = seconds * 1000.0;
            state.counters[name + " MB"] = megabytes;
            worstSeconds = std::max(worstSeconds, seconds);
            worstMegabytes = std::max(worstMegabytes, megabytes);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                std::fprintf(stderr, "%s: ended abnormally (%d)\n", name.c_str(), status);
            if (seconds > 1.0 || megabytes > 200.0)
                std::fprintf(stderr, "%s: over budget, %.2f s, %.0f MB\n", name.c_str(), seconds, megabytes);
        }
    }
    state.counters["worst ms"] = worstSeconds * 1000.0;
    state.counters["worst MB"] = worstMegabytes;
}
BENCHMARK(BM_HostilePictures)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvel
