#pragma once
// The route map over a real hub and store: routes written into the store (a
// locked one with stages, an editable one with waypoints), a loopback server
// standing for the routing services (tests/App/RouteEditingFixtures.h) and a
// loopback Photon server answering place completions.

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvel/Library/LibraryModel.h"
#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RouteMapModel.h"
#include "Corvel/Route/StageWrites.h"
#include "Corvel/RouteEditing/PhotonPlaceSearch.h"
#include "Corvel/RouteEditing/RouteEditingModel.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "CorvelCore/Store/ActivityCreationPayload.h"
#include "CorvelCore/Track/RouteWaypointCodec.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelQt/WaitFor.h"
#include "tests/App/RouteEditingFixtures.h"
#include "tests/support/NorthTrack.h"

namespace corvel::test {

/// A Photon server: every query gets `count` places named after it, 0.01° apart going north.
class PhotonServer {
public:
    PhotonServer()
    {
        server.http.Get("/api", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string q = req.get_param_value("q");
            std::lock_guard lock(mutex_);
            queries_.push_back(q);
            if (down) {
                res.status = 503;
                return;
            }
            nlohmann::json features = nlohmann::json::array();
            for (int i = 0; i < count; ++i) {
                nlohmann::json properties{{"name", q + " " + std::to_string(i + 1)}};
                if (i % 2 == 0)
                    properties["city"] = "Chamonix";
                features.push_back({{"type", "Feature"},
                                    {"geometry", {{"type", "Point"}, {"coordinates", {longitude, latitude + 0.01 * i}}}},
                                    {"properties", properties}});
            }
            res.set_content(nlohmann::json{{"type", "FeatureCollection"}, {"features", features}}.dump(),
                            "application/json");
        });
        server.start();
    }
    PhotonPlaceSearch::Configuration configuration() const
    {
        PhotonPlaceSearch::Configuration c;
        c.photon = server.base();
        c.nominatim = server.base();
        c.debounce = std::chrono::milliseconds(10);
        return c;
    }
    std::vector<std::string> queries() const
    {
        std::lock_guard lock(mutex_);
        return queries_;
    }

    LoopbackServer server;
    int count = 3;
    /// Every query answered 503, as a service out of reach behind a proxy.
    std::atomic<bool> down{false};
    double latitude = 45.9;
    double longitude = 6.87;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> queries_;
};

inline Stage stageOf(const Uuid& routeId, std::int64_t order, std::int64_t start, std::int64_t end,
                     std::string name = {})
{
    Stage s;
    s.id = Uuid::random();
    s.activityId = routeId;
    s.order = order;
    s.startIndex = start;
    s.endIndex = end;
    s.name = std::move(name);
    return s;
}

/// Waits until no editor routes, saves or waits for an autosave. The pauses
/// of autosaves cancelled meanwhile find their editor gone or superseded when
/// they end; the test entry point waits for the last of them before exiting.
inline void waitUntilQuiet(const std::vector<std::shared_ptr<RouteEditingModel>>& editors)
{
    const auto quiet = [&] {
        return std::none_of(editors.begin(), editors.end(), [](const auto& e) {
            return e->isRouting() || e->isSaving() || e->hasPendingAutoSave();
        });
    };
    EXPECT_TRUE(QTest::qWaitFor(quiet, 30000));
}

/// A hub whose routing, altitudes and place search are loopback servers.
class RouteMapHub {
public:
    RouteMapHub() { routeThroughLoopback(hub, services, secrets, enricher); }

    Uuid addRoute(const Track& track, bool editable, const std::string& title = "Tour du Vercors")
    {
        ActivityCreationPayload p;
        p.id = Uuid::random();
        p.title = title;
        p.activityType = ActivityType::hiking;
        p.sourceFileName = "Documents/" + p.id.toString() + ".gpx";
        p.startDate = dateFromSeconds(1.7e9);
        p.endDate = p.startDate;
        p.stats = ActivityStats::fromPoints(track);
        p.trackData = TrackPointCodec::encode(track);
        p.isCourse = true;
        p.isEditableRoute = editable;
        hub.repository().createActivity(p);
        return p.id;
    }
    void setWaypoints(const Uuid& id, const std::vector<RouteWaypoint>& waypoints)
    {
        hub.repository().updateRouteWaypointsData(id, RouteWaypointCodec::encode(waypoints));
    }
    std::vector<RouteWaypoint> storedWaypoints(const Uuid& id)
    {
        const auto data = hub.repository().fetchRouteWaypointsData(id);
        return data ? RouteWaypointCodec::decode(*data) : std::vector<RouteWaypoint>{};
    }

    EditorServices services;
    PhotonServer photon;
    SecretStore secrets{"com.velmont.Corvel.tests.route-map"};
    ElevationEnricher enricher{ElevationEnricher::Configuration{services.server.base(), services.server.base(),
                                                                std::chrono::nanoseconds(0), std::chrono::milliseconds(5000)}};
    TempDir home;
    AppServices hub{AppServices::Folders::under(home.path())};
};

} // namespace corvel::test
