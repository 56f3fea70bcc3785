#pragma once
// A real HTTP server on 127.0.0.1 for tests of the web clients: handlers are
// registered on `http`, then start() binds a free port and serves on a thread.

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

namespace corvel::test {

class LoopbackServer {
public:
    explicit LoopbackServer(std::size_t threads = 16)
    {
        http.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    }
    ~LoopbackServer() { stop(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    void start()
    {
        port_ = http.bind_to_any_port("127.0.0.1");
        // Without a port the server would never run, and the wait below never end.
        if (port_ <= 0)
            std::abort();
        thread_ = std::thread([this] { http.listen_after_bind(); });
        while (!http.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void stop()
    {
        if (thread_.joinable()) {
            http.stop();
            thread_.join();
        }
    }

    int port() const noexcept { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

    httplib::Server http;

private:
    int port_ = 0;
    std::thread thread_;
};

} // namespace corvel::test
