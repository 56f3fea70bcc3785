// The loopback storage zone as a process of its own, for the whole-process
// comparison of a publication with curl (bench/publish-peer.sh):
//   bench_loopback_zone DIR   starts the zone (on CORVEL_SERVER_CPUS), writes
//       200 files of 50 KB into DIR/files and the zone's settings into
//       DIR/zone.env, then serves until it is killed.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "bench/ServerCores.h"
#include "tests/support/LoopbackBunnyZone.h"

using namespace corvel;
namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: bench_loopback_zone DIR\n";
        return 2;
    }
    const fs::path dir = argv[1];
    constexpr int fileCount = 200;
    constexpr std::size_t fileBytes = 50 * 1024;
    fs::create_directories(dir / "files");
    for (int i = 0; i < fileCount; ++i) {
        std::string bytes(fileBytes, '\0');
        for (std::size_t k = 0; k < bytes.size(); ++k)
            bytes[k] = static_cast<char>((k * 7 + static_cast<std::size_t>(i)) % 251);
        std::ofstream(dir / "files" / ("p" + std::to_string(i) + ".png"), std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const auto zone = bench::startOnServerCores<test::LoopbackBunnyZone>(
        [&] { return std::make_unique<test::LoopbackBunnyZone>(dir); });
    if (!zone->isRunning()) {
        std::cerr << "the zone did not start\n";
        return 1;
    }
    const BunnyStorageConfiguration c = zone->configuration();
    {
        std::ofstream env(dir / "zone.env.part");
        env << "key=" << c.accountKey << "\nzone=" << c.zoneId << "\napi=" << c.accountApiBase
            << "\nhost=" << c.defaultStorageHost << "\npublic=" << c.publicBase
            << "\nca=" << zone->certificateFile() << "\n";
    }
    fs::rename(dir / "zone.env.part", dir / "zone.env");
    // What the zone records of each request (their bodies too) is let go,
    // so that a long series of runs meets the same zone.
    while (true) {
        ::sleep(1);
        zone->clearSeen();
    }
}
