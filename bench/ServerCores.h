#pragma once
// A bench's loopback server on cores of its own: with CORVEL_SERVER_CPUS (a
// list of cores, e.g. "14") the server is made on a thread pinned to them,
// so its threads inherit them, and the calling thread then keeps the
// process's other cores, which the measured work (and the peer tools it
// starts) inherit. Without it, the server shares the measured cores.

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corvel::bench {

inline std::vector<int> cpusOf(const cpu_set_t& set)
{
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set))
            cpus.push_back(c);
    return cpus;
}

inline void pinThisThread(const std::vector<int>& cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int c : cpus)
        CPU_SET(c, &set);
    if (!cpus.empty())
        sched_setaffinity(0, sizeof set, &set);
}

/// `make()`'s server, started on CORVEL_SERVER_CPUS when it is set.
template <class Server, class Make>
std::unique_ptr<Server> startOnServerCores(Make make)
{
    const char* listed = std::getenv("CORVEL_SERVER_CPUS");
    if (!listed || !*listed)
        return make();
    std::vector<int> server;
    for (std::string_view rest = listed; !rest.empty();) {
        const auto comma = rest.find(',');
        server.push_back(std::atoi(std::string(rest.substr(0, comma)).c_str()));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    cpu_set_t allowed;
    sched_getaffinity(0, sizeof allowed, &allowed);
    std::vector<int> others;
    for (const int c : cpusOf(allowed))
        if (std::find(server.begin(), server.end(), c) == server.end())
            others.push_back(c);
    std::unique_ptr<Server> started;
    std::thread starting([&] {
        pinThisThread(server);
        started = make();
    });
    starting.join();
    pinThisThread(others);
    return started;
}

} // namespace corvel::bench
