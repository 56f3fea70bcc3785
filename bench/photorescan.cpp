// photorescan: one rescan of the photo library by a process of its own, as
// the application's photo jobs run one: the library opened over its index
// (PhotoLibrary.sqlite in CORVEL_HOME's data folder, which must be set, with
// the cache and private folders the application gives it there), the folders named
// walked and compared with the index's rows, the difference written, then
// what the jobs read after it (the folders seen, the count). Prints "added
// updated removed unchanged growing count". The index is made by the first
// run over an empty data folder.
//
// With --unchanged N first, the run fails (exit 1) unless the rescan found N
// files unchanged and nothing else: a timed run that read files again, or
// missed some, does not count. With --start-only, the process ends as soon as
// it starts: what is timed then is the loading of the libraries the photo
// library links (FFmpeg's and libheif's readers with their codecs, exiv2,
// Qt, SQLite), the floor of every run.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "CorvelRender/Photos/PhotoLibrary.h"

int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--start-only")
        return 0;
    int first = 1;
    long expected = -1;
    if (argc > 2 && std::string_view(argv[1]) == "--unchanged") {
        expected = std::strtol(argv[2], nullptr, 10);
        first = 3;
    }
    if (argc <= first) {
        std::fputs("usage: photorescan [--unchanged N] FOLDER... | photorescan --start-only\n", stderr);
        return 2;
    }
    // The user's own library is never the one measured.
    if (const char* home = std::getenv("CORVEL_HOME"); home == nullptr || *home == '\0') {
        std::fputs("photorescan: CORVEL_HOME must name the folder of the library measured\n", stderr);
        return 2;
    }
    std::vector<std::filesystem::path> folders(argv + first, argv + argc);
    try {
        corvel::PhotoLibrary library(corvel::PhotoLibrary::defaultOptions(std::move(folders)));
        std::atomic<bool> cancel{false};
        std::atomic<double> reached{0};
        const corvel::PhotoLibrary::ScanReport report =
            library.rescan([&reached](double fraction) { reached.store(fraction); }, &cancel);
        const corvel::PhotoLibrary::ScanFolders seen = library.lastScanFolders();
        const std::size_t count = library.count();
        std::printf("%zu %zu %zu %zu %zu %zu\n", report.added, report.updated, report.removed, report.unchanged,
                    report.growing, count);
        if (expected >= 0
            && (report.unchanged != static_cast<std::size_t>(expected) || report.added != 0 || report.updated != 0
                || report.removed != 0 || report.growing != 0 || !seen.settled || !seen.unavailable.empty())) {
            std::fprintf(stderr, "photorescan: not an unchanged rescan of %ld files\n", expected);
            return 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "photorescan: %s\n", error.what());
        return 1;
    }
    return 0;
}
