#pragma once
// The peer of the page and report benchmarks: `gzip -6` compressing the GPX
// of the same activity, as its own process, timed in the same run as the
// build it is set beside, so that a change of load hits both alike.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "CorvelCore/Import/GPXWriter.h"

namespace corvel::bench {

/// Writes the track as the GPX export writes it; the file's path.
inline std::filesystem::path writeGpx(const std::filesystem::path& folder, std::span<const TrackPoint> points)
{
    const std::filesystem::path file = folder / "activite.gpx";
    const std::vector<std::uint8_t> bytes = GPXWriter::write("Sortie", std::nullopt, points);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return file;
}

/// The wall seconds of `gzip -6 -c file`, its output thrown away; a negative
/// value when gzip could not run or failed.
inline double gzipSeconds(const std::filesystem::path& file)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string program = "gzip", level = "-6", toStdout = "-c", path = file.string();
    char* argv[] = {program.data(), level.data(), toStdout.data(), path.data(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "gzip", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

/// The rounds of a build beside its peer: each times the build, then `gzip -6` of the GPX.
class BesideGzip {
public:
    explicit BesideGzip(std::filesystem::path gpx) : gpx_(std::move(gpx)) {}

    /// One round; false once gzip failed, the benchmark then skipped.
    bool round(benchmark::State& state, const std::function<void()>& build)
    {
        const auto start = std::chrono::steady_clock::now();
        build();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        const double peer = gzipSeconds(gpx_);
        state.ResumeTiming();
        if (peer <= 0) {
            state.SkipWithError("gzip failed");
            return false;
        }
        built_.push_back(seconds);
        peers_.push_back(peer);
        ratios_.push_back(seconds / peer);
        return true;
    }

    /// The medians as counters: "<name>Ms", "gzipMs" and "<name>OverGzip".
    void report(benchmark::State& state, const std::string& name) const
    {
        state.counters[name + "Ms"] = 1000 * median(built_);
        state.counters["gzipMs"] = 1000 * median(peers_);
        state.counters[name + "OverGzip"] = median(ratios_);
    }

private:
    std::filesystem::path gpx_;
    std::vector<double> built_, peers_, ratios_;
};

} // namespace corvel::bench
