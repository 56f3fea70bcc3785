// 200 files of 50 KB published to the loopback storage zone (TLS, the tests'
// fake, which keeps a connection open for many requests and checks what the
// service checks), against curl itself sending the same files the same way:
// the curl tool over one kept connection (one process, every file in one
// run) or over four at once (--parallel-max 4), and libcurl with one easy
// handle reused. The client's publication (zone lookup, uploads one or four
// at a time over kept connections, the folder's listing, the purge) is set
// beside the curl run of as many connections. The old way, one new TLS
// connection per file, is measured beside them.
//
// The zone is a C++ server in this process: with CORVEL_SERVER_CPUS (a list
// of cores, e.g. "14") it and its threads run on those cores and the client,
// curl and libcurl on the others the process may use, so that the server is
// never what is measured (bench/benchmark-peer.sh publishing sets it).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

#include "bench/ServerCores.h"
#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelRender/Publishing/BunnyStorageService.h"
#include "tests/support/LoopbackBunnyZone.h"
#include "tests/support/TempDir.h"

using namespace corvel;

namespace {

constexpr int fileCount = 200;
constexpr std::size_t fileBytes = 50 * 1024;

std::unique_ptr<test::LoopbackBunnyZone> startZone(const std::filesystem::path& folder)
{
    return bench::startOnServerCores<test::LoopbackBunnyZone>(
        [&] { return std::make_unique<test::LoopbackBunnyZone>(folder); });
}

struct BenchZone {
    test::TempDir dir;
    std::unique_ptr<test::LoopbackBunnyZone> owner = startZone(dir.path());
    test::LoopbackBunnyZone& zone = *owner;
    std::vector<PublishedFile> files;
    std::filesystem::path folder = dir / "fichiers";

    BenchZone()
    {
        std::filesystem::create_directories(folder);
        for (int i = 0; i < fileCount; ++i) {
            std::string bytes(fileBytes, '\0');
            for (std::size_t k = 0; k < bytes.size(); ++k)
                bytes[k] = static_cast<char>((k * 7 + static_cast<std::size_t>(i)) % 251);
            const std::string name = "p" + std::to_string(i) + ".png";
            std::ofstream(folder / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            files.push_back({name, std::move(bytes)});
        }
    }
    std::string storage(const std::string& name) const { return "https://" + zone.host() + "/zone/traces/bench/" + name; }
};

BenchZone& benchZone()
{
    static BenchZone z;
    return z;
}

void checkArrived(benchmark::State& state, const BenchZone& z)
{
    std::size_t arrived = 0;
    for (const auto& [path, bytes] : z.zone.files())
        arrived += path.starts_with("/zone/traces/bench/") && bytes.size() == fileBytes ? 1 : 0;
    if (arrived != static_cast<std::size_t>(fileCount))
        state.SkipWithError(("only " + std::to_string(arrived) + " files arrived").c_str());
}

void BM_PublishThroughTheClient(benchmark::State& state)
{
    BenchZone& z = benchZone();
    const HttpClient client = z.zone.client();
    const BunnyStorageService::PublishOptions options{.parallelUploads = static_cast<std::size_t>(state.range(0))};
    for (auto _ : state) {
        z.zone.clearSeen();
        BunnyStorageService::publish(z.zone.configuration(), client, z.files, "traces/bench", {}, options);
    }
    checkArrived(state, z);
}

// What publishing did before: every upload on a connection of its own.
void BM_OneNewConnectionPerFile(benchmark::State& state)
{
    BenchZone& z = benchZone();
    const HttpClient client = z.zone.client();
    for (auto _ : state) {
        z.zone.clearSeen();
        for (const auto& file : z.files)
            (void)client.put(z.storage(file.path), std::string_view(std::get<std::string>(file.content)),
                             {{"AccessKey", "mot-de-passe"}, {"Content-Type", "image/png"}});
    }
    checkArrived(state, z);
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

struct Reader {
    const std::string* bytes;
    std::size_t offset = 0;
};

std::size_t readBytes(char* buffer, std::size_t size, std::size_t count, void* data)
{
    auto* r = static_cast<Reader*>(data);
    const std::size_t n = std::min(size * count, r->bytes->size() - r->offset);
    std::memcpy(buffer, r->bytes->data() + r->offset, n);
    r->offset += n;
    return n;
}

// libcurl as its own examples use it: one easy handle for every upload.
void BM_LibcurlOneHandle(benchmark::State& state)
{
    BenchZone& z = benchZone();
    curl_slist* headers = curl_slist_append(nullptr, "AccessKey: mot-de-passe");
    headers = curl_slist_append(headers, "Content-Type: image/png");
    for (auto _ : state) {
        z.zone.clearSeen();
        // A handle, and so a connection, per run of 200 files, as the tool's.
        CURL* h = curl_easy_init();
        for (const auto& file : z.files) {
            Reader reader{&std::get<std::string>(file.content)};
            const std::string url = z.storage(file.path);
            curl_easy_setopt(h, CURLOPT_URL, url.c_str());
            curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(h, CURLOPT_READFUNCTION, &readBytes);
            curl_easy_setopt(h, CURLOPT_READDATA, &reader);
            curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(fileBytes));
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(h, CURLOPT_CAINFO, z.zone.certificateFile().c_str());
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard);
            if (curl_easy_perform(h) != CURLE_OK) {
                state.SkipWithError("libcurl upload failed");
                break;
            }
        }
        curl_easy_cleanup(h);
    }
    curl_slist_free_all(headers);
    checkArrived(state, z);
}

// The curl tool: one process sends every file over one connection, or over
// `range(0)` connections at once, each kept for the files it sends.
void BM_CurlTool(benchmark::State& state)
{
    BenchZone& z = benchZone();
    std::string names;
    for (const auto& file : z.files)
        names += (names.empty() ? "" : ",") + file.path;
    const long connections = state.range(0);
    const std::string parallel =
        connections > 1 ? " --parallel --parallel-immediate --parallel-max " + std::to_string(connections) : "";
    const std::string command = "curl --silent --show-error --fail --output /dev/null" + parallel + " --cacert '"
        + z.zone.certificateFile() + "' -H 'AccessKey: mot-de-passe' -H 'Content-Type: image/png' -T '"
        + z.folder.string() + "/{" + names + "}' '" + z.storage("") + "'";
    for (auto _ : state) {
        z.zone.clearSeen();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    checkArrived(state, z);
}

} // namespace

BENCHMARK(BM_CurlTool)->ArgName("connections")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_LibcurlOneHandle)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_PublishThroughTheClient)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_OneNewConnectionPerFile)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

BENCHMARK_MAIN();
