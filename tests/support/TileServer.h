#pragma once
// A tile server on 127.0.0.1 for the map tests and benchmarks: cpp-httplib on
// a free port, answering every GET with a generated 256 × 256 PNG that shows
// the tile's z/x/y, cacheable for a day. Options: a delay per request and a
// failure rate (503 answers); a responder can script any other answer. It
// records every request and the most requests it ever had in flight.
// A Qt application object must exist (the tiles are drawn with Qt).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace corvel::test {

class LoopbackServer;

class TileServer {
public:
    struct Options {
        std::chrono::milliseconds delay{0};
        /// Share of requests, 0 … 1, answered 503 (chosen by a fixed sequence).
        double failureRate = 0;
        /// "Cache-Control: max-age" of the tiles.
        int maxAgeSeconds = 86400;
        /// Connections served at once, each on a thread of its own.
        std::size_t threads = 32;
        /// Each answer sent at once (TCP_NODELAY), as a map server sends its tiles: else its body,
        /// written after its headers, waits for the client's delayed acknowledgement.
        bool sendAtOnce = false;
    };

    struct Request {
        std::string path;
        std::string query; ///< without the '?'
        std::map<std::string, std::string> headers;
        std::chrono::steady_clock::time_point at;
    };

    struct Reply {
        int status = 200;
        std::string body;
        std::string contentType = "image/png";
        std::vector<std::pair<std::string, std::string>> headers;
        /// When set, the body goes out 256 bytes at a time with this pause
        /// before each piece: a transfer that keeps moving, slowly.
        std::chrono::milliseconds piecePause{0};
    };

    /// Given the request and its number (from 0), an answer, or nothing for the generated tile.
    using Responder = std::function<std::optional<Reply>(const Request&, std::size_t index)>;

    TileServer();
    explicit TileServer(Options options);
    ~TileServer();
    TileServer(const TileServer&) = delete;
    TileServer& operator=(const TileServer&) = delete;

    int port() const noexcept { return port_; }
    /// "http://127.0.0.1:<port>".
    std::string baseUrl() const;
    /// The address of a server that was there and is gone: nothing listens at its port.
    static std::string closedBaseUrl();

    void setResponder(Responder responder);
    void setDelay(std::chrono::milliseconds delay);
    /// While held, every request is recorded and then waits, unanswered, until released.
    void hold(bool held);

    std::size_t requestCount() const;
    std::vector<Request> requests() const;
    int maxInFlight() const noexcept { return maxInFlight_.load(); }
    void resetCounts();

    /// z, x and y of a tile request: WMTS query items (TILEMATRIX, TILEROW,
    /// TILECOL, any case), Esri's ".../tile/z/y/x", or the last three numbers
    /// of the path as z/x/y.
    static std::optional<std::tuple<int, int, int>> tileOf(const std::string& path, const std::string& query);
    /// A PNG of `size` pixels square showing "z/x/y".
    static std::string tilePng(int z, int x, int y, int size = 256);
    /// A PNG of one colour (red, green, blue, alpha).
    static std::string solidPng(int red, int green, int blue, int alpha, int size = 256);

private:
    Options options_;
    std::unique_ptr<LoopbackServer> server_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable heldChanged_;
    bool held_ = false;
    Responder responder_;
    std::vector<Request> requests_;
    std::atomic<int> inFlight_{0};
    std::atomic<int> maxInFlight_{0};
};

} // namespace corvel::test
