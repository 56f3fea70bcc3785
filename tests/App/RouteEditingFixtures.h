#pragma once
// A route editing model over a real hub and store, with one loopback server
// standing for the routing service (OSRM and BRouter), Overpass, Nominatim
// and the altitude service, and a manual clock for every wait of the model.

#include <QCoreApplication>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CorvelCore/Routing/ConnectorRouter.h"
#include "CorvelQt/WaitFor.h"
#include "Corvel/RouteEditing/RouteEditingModel.h"
#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Import/ElevationEnricher.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/SecretStore.h"
#include "tests/App/ManualClock.h"
#include "tests/App/RouteFixtures.h"
#include "tests/Platform/LoopbackServer.h"
#include "tests/support/Quiesce.h"
#include "tests/support/TempDir.h"

namespace corvel::test {

/// One request the loopback server saw.
struct WebRequest {
    std::string service; ///< "osrm", "brouter", "overpass", "nominatim", "altitude"
    std::string target;
    std::string body;
    Coordinate from, to; ///< of a routing request
};

class EditorServices {
public:
    EditorServices()
    {
        server.http.Get(R"(/route/v1/([\w-]+)/([^;]+);([^?]+))", [this](const httplib::Request& req, httplib::Response& res) {
            const Coordinate from = lonLat(req.matches[2].str());
            const Coordinate to = lonLat(req.matches[3].str());
            record({"osrm", req.target, "", from, to});
            waitWhileHeld();
            if (osrmFails) {
                res.status = 500;
                return;
            }
            const nlohmann::json body{{"code", "Ok"}, {"routes", {{{"geometry", line(from, to)}}}}};
            res.set_content(body.dump(), "application/json");
        });
        server.http.Get("/brouter", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string lonlats = req.get_param_value("lonlats");
            const auto bar = lonlats.find('|');
            const Coordinate from = lonLat(lonlats.substr(0, bar));
            const Coordinate to = lonLat(lonlats.substr(bar + 1));
            record({"brouter", req.target, "", from, to});
            const nlohmann::json body{{"features", {{{"geometry", line(from, to)}}}}};
            res.set_content(body.dump(), "application/json");
        });
        server.http.Post("/api/interpreter", [this](const httplib::Request& req, httplib::Response& res) {
            record({"overpass", req.target, req.body, {}, {}});
            std::lock_guard lock(mutex_);
            res.set_content(overpassAnswer, "application/json");
        });
        server.http.Get("/reverse", [this](const httplib::Request& req, httplib::Response& res) {
            record({"nominatim", req.target, "", {}, {}});
            std::lock_guard lock(mutex_);
            const auto name = reverseNames.find(req.get_param_value("lat"));
            if (name == reverseNames.end()) {
                res.set_content(R"({"error":"Unable to geocode"})", "application/json");
                return;
            }
            res.set_content(nlohmann::json{{"address", {{"village", name->second}}}}.dump(), "application/json");
        });
        server.http.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            record({"altitude", req.target, "", {}, {}});
            res.status = 404;
        });
        server.start();
    }
    ~EditorServices() { release(); }

    /// The path served for a leg: a bend east half-way between its ends.
    static std::vector<Coordinate> servedPath(Coordinate from, Coordinate to)
    {
        return {from, {(from.latitude + to.latitude) / 2, (from.longitude + to.longitude) / 2 + 0.001}, to};
    }

    /// Routing requests wait until `release`.
    void hold()
    {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        heldChanged_.notify_all();
    }
    /// Routing requests waiting for `release` now.
    int waiting() const
    {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    std::vector<WebRequest> requests(const std::string& service = {}) const
    {
        std::lock_guard lock(mutex_);
        std::vector<WebRequest> out;
        for (const auto& r : requests_)
            if (service.empty() || r.service == service)
                out.push_back(r);
        return out;
    }
    void setOverpass(std::string answer)
    {
        std::lock_guard lock(mutex_);
        overpassAnswer = std::move(answer);
    }
    /// The village Nominatim gives at a latitude (six decimals).
    void setReverseName(double latitude, std::string name)
    {
        std::lock_guard lock(mutex_);
        reverseNames[Numbers::formatFixed(latitude, 6)] = std::move(name);
    }

    LoopbackServer server;
    std::atomic<bool> osrmFails{false};

private:
    static Coordinate lonLat(const std::string& text)
    {
        const auto comma = text.find(',');
        return {*Numbers::parseDouble(text.substr(comma + 1)), *Numbers::parseDouble(text.substr(0, comma))};
    }
    static nlohmann::json line(Coordinate from, Coordinate to)
    {
        nlohmann::json positions = nlohmann::json::array();
        for (const auto& c : servedPath(from, to))
            positions.push_back({c.longitude, c.latitude});
        return {{"type", "LineString"}, {"coordinates", positions}};
    }
    void record(WebRequest request)
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
    }
    void waitWhileHeld()
    {
        std::unique_lock lock(mutex_);
        ++waiting_;
        heldChanged_.wait(lock, [this] { return !held_; });
        --waiting_;
    }

    mutable std::mutex mutex_;
    std::condition_variable heldChanged_;
    bool held_ = false;
    int waiting_ = 0;
    std::vector<WebRequest> requests_;
    std::string overpassAnswer = R"({"elements":[]})";
    std::map<std::string, std::string> reverseNames;
};

/// Points the hub's router (OSRM with the BRouter fallback) and altitudes at the loopback server.
inline void routeThroughLoopback(AppServices& hub, const EditorServices& services, SecretStore& secrets,
                                 ElevationEnricher& enricher)
{
    ConnectorRouter::Configuration routing;
    const std::string base = services.server.base();
    routing.endpoints = {base, base, base, base, base};
    routing.sleep = [](std::chrono::nanoseconds) {};
    hub.setRouter(std::make_unique<ConnectorRouter>(hub.defaults(), secrets, routing));
    hub.setElevationEnricher(enricher);
    hub.defaults().set(PreferenceKeys::routingProvider, std::string("mapkit"));
}

class RouteEditingTest : public ::testing::Test {
protected:
    RouteEditingTest()
    {
        routeThroughLoopback(hub, services, secrets, enricher);
        const std::string base = services.server.base();
        OSMNaming::Configuration naming;
        naming.overpassEndpoints = {base + "/api/interpreter", base + "/api/interpreter", base + "/api/interpreter",
                                    base + "/api/interpreter"};
        naming.nominatim = base;
        model = RouteEditingModel::create(hub, {std::make_shared<const OSMNaming>(naming), clock.pause()});
    }
    ~RouteEditingTest() override
    {
        services.release();
        // Nothing of the model may still run when the hub goes.
        settle([this] { return !model->isRouting() && !model->isSaving(); }, std::chrono::seconds(60));
        model.reset();
        if (auto& refresh = hub.trackEdits().elevationTask())
            corvel::waitOrThrow(*refresh);
    }

    /// Serves the event loop and moves the clock on in small steps until `done`
    /// holds; false when `limit` of the clock's time went by first. The clock
    /// moves only once the model waits on nothing else: the pool's work (every
    /// request to the loopback server goes through it) has ended and what it
    /// posted back has landed, so a slow machine never eats the clock's time.
    bool settle(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        const auto until = clock.now() + limit;
        const auto poolIdle = [] { return QThreadPool::globalInstance()->activeThreadCount() == 0; };
        while (!done()) {
            if (clock.now() >= until)
                return false;
            if (!QTest::qWaitFor([&] { return done() || poolIdle(); }, 60'000) || !drainPostedEvents())
                return false;
            if (!done() && poolIdle())
                clock.advance(std::chrono::milliseconds(50));
        }
        return true;
    }
    /// Serves the event loop without moving the clock until `done` holds.
    static bool waitFor(const std::function<bool()>& done)
    {
        return QTest::qWaitFor(done, 10'000);
    }

    void add(double latitude, double longitude, RouteWaypoint::Role role = RouteWaypoint::Role::shaping,
             std::optional<std::string> name = std::nullopt)
    {
        model->addWaypoint(role, std::move(name), latitude, longitude);
    }
    /// Routes the unrouted legs and waits for the pass, naming included.
    void routeAll()
    {
        model->routeMissingLegs();
        ASSERT_TRUE(settle([this] { return !model->isRouting(); }));
    }
    std::vector<bool> routed() const
    {
        std::vector<bool> out;
        for (const auto& leg : model->segments())
            out.push_back(leg.has_value());
        return out;
    }

    EditorServices services;
    SecretStore secrets{"com.velmont.Corvel.tests.route-editing"};
    ElevationEnricher enricher{ElevationEnricher::Configuration{services.server.base(), services.server.base(),
                                                                std::chrono::nanoseconds(0), std::chrono::milliseconds(5000)}};
    TempDir home;
    TempDir files;
    AppServices hub{AppServices::Folders::under(home.path())};
    Library library{hub, files.path()};
    ManualClock clock;
    std::shared_ptr<RouteEditingModel> model;
};

} // namespace corvel::test
