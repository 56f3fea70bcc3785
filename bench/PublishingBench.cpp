// A 200 MB film published to a TLS storage zone on loopback whose server
// takes the upload slowly, in pieces: the time it takes and how far the
// process's peak memory grew meanwhile (the film is read as it is sent, so
// the growth stays far below its size: about 11 MB). In a sanitizer build,
// run it with ASAN_OPTIONS=quarantine_size_mb=1, or the freed buffers the
// sanitizer holds back count as growth.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <httplib.h>

#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelRender/Publishing/BunnyStorageService.h"
#include "tests/support/LoopbackCertificate.h"
#include "tests/support/TempDir.h"

using namespace corvel;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t filmBytes = 200u * 1024 * 1024;

double peakResidentMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

void BM_PublishALargeFilmOverAThrottledZone(benchmark::State& state)
{
    test::TempDir dir;
    const auto certificate = test::makeLoopbackCertificate(dir.path());
    const auto film = dir / "film.mp4";
    {
        std::ofstream out(film, std::ios::binary);
        const std::string block(1024 * 1024, 'f');
        for (std::size_t written = 0; written < filmBytes; written += block.size())
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }

    httplib::SSLServer server(certificate.certificate.c_str(), certificate.key.c_str());
    std::atomic<std::size_t> received{0};
    server.Get("/storagezone/1", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(R"({"Name":"zone","Password":"p","StorageHostname":")" + req.get_header_value("Host") + "\"}",
                        "application/json");
    });
    // Counts the body as it comes, a pause now and then, never holding it.
    server.Put(".*", [&received](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& read) {
        std::size_t pieces = 0;
        read([&](const char*, std::size_t length) {
            received += length;
            if (++pieces % 256 == 0)
                std::this_thread::sleep_for(2ms);
            return true;
        });
        res.status = 201;
    });
    server.Get(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server.Post(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&server] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(1ms);

    const std::string host = "127.0.0.1:" + std::to_string(port);
    const BunnyStorageConfiguration configuration{"k", "1", "https://" + host, host, "https://site.example/"};
    HttpClient::Options options;
    options.certificateAuthorities = certificate.certificate;
    options.idleTimeout = 60s;
    const HttpClient client(options);

    const double before = peakResidentMB();
    for (auto _ : state) {
        received = 0;
        BunnyStorageService::publish(configuration, client, {{"film.mp4", film}}, "films/raid-a");
    }
    state.counters["film_MB"] = static_cast<double>(filmBytes) / 1e6;
    state.counters["received_MB"] = static_cast<double>(received.load()) / 1e6;
    state.counters["peak_RSS_growth_MB"] = peakResidentMB() - before;
    server.stop();
    serving.join();
}

} // namespace

BENCHMARK(BM_PublishALargeFilmOverAThrottledZone)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
