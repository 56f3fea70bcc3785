// A publication as a whole process, to be timed from outside beside the curl
// tool sending the same files (bench/publish-peer.sh):
//   bench_publish_process DIR N   publishes DIR/files over N connections, as
//       the program does (zone lookup, uploads, the folder's listing, the
//       purge), to the zone that bench_loopback_zone described in DIR/zone.env.
// It links what a publication needs and nothing more. With CORVEL_BENCH_TIMES
// set, it prints how long it took from its main to the end of the
// publication: the outside figure adds the time before main (loading,
// initialisers) and the exit.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "CorvelRender/Publishing/BunnyStorageService.h"

using namespace corvel;
namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: bench_publish_process DIR [CONNECTIONS]\n";
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const fs::path dir = argv[1];
    const std::size_t connections = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 1;
    std::map<std::string, std::string> values;
    std::ifstream env(dir / "zone.env");
    for (std::string line; std::getline(env, line);)
        if (const auto equal = line.find('='); equal != std::string::npos)
            values[line.substr(0, equal)] = line.substr(equal + 1);
    const BunnyStorageConfiguration configuration{values["key"], values["zone"], values["api"], values["host"],
                                                  values["public"], values["ca"]};
    std::vector<PublishedFile> files;
    for (const auto& entry : fs::directory_iterator(dir / "files"))
        files.push_back({entry.path().filename().string(), entry.path()});
    // CORVEL_BENCH_TIMES=2 publishes a second time in the same process: the
    // difference is what the first publication of a process pays once.
    const char* times = std::getenv("CORVEL_BENCH_TIMES");
    const int publications = times && std::string(times) == "2" ? 2 : 1;
    for (int k = 0; k < publications; ++k) {
        const auto begun = k == 0 ? start : std::chrono::steady_clock::now();
        try {
            BunnyStorageService::publish(configuration, BunnyStorageService::sharedClient(), files, "traces/bench", {},
                                         {.parallelUploads = connections});
        } catch (const std::exception& error) {
            std::cerr << error.what() << "\n";
            return 1;
        }
        if (times)
            std::fprintf(stderr, "%s: %.1f ms\n", k == 0 ? "main to published" : "published again",
                         std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count());
    }
    return 0;
}
