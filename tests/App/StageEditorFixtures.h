#pragma once
// Staged routes for the stage editor's tests: a real hub over a store in a
// temporary folder, a route imported from a GPX file written there, its stages
// saved through the store, the routing and altitude services on one loopback
// server and the place search (Photon) on another.

#include <QTest>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Corvel/Route/StageEditorArrivalModel.h"
#include "Corvel/Route/StageEditorModel.h"
#include "Corvel/Route/StageEditorSettingsModel.h"
#include "Corvel/Route/StageWrites.h"
#include "Corvel/RouteEditing/PhotonPlaceSearch.h"
#include "tests/App/RouteEditingFixtures.h"

namespace corvel::test {

/// The Photon requests seen and the places it answers with.
class PhotonServer {
public:
    PhotonServer()
    {
        server.http.Get("/api", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            queries.push_back(req.get_param_value("q"));
            biases.push_back(req.has_param("lat") && req.has_param("lon") && req.has_param("zoom")
                                 ? req.get_param_value("lat") + "," + req.get_param_value("lon") + " z"
                                       + req.get_param_value("zoom")
                                 : std::string());
            nlohmann::json features = nlohmann::json::array();
            for (const auto& p : places) {
                nlohmann::json properties{{"country", "France"}};
                if (p.name)
                    properties["name"] = *p.name;
                if (!p.city.empty())
                    properties["city"] = p.city;
                features.push_back({{"type", "Feature"},
                                    {"geometry", {{"type", "Point"}, {"coordinates", {p.longitude, p.latitude}}}},
                                    {"properties", properties}});
            }
            res.set_content(nlohmann::json{{"type", "FeatureCollection"}, {"features", features}}.dump(),
                            "application/json");
        });
        server.start();
    }
    struct Place {
        std::optional<std::string> name;
        std::string city;
        double latitude = 0;
        double longitude = 0;
    };
    std::vector<std::string> seenQueries()
    {
        std::lock_guard lock(mutex_);
        return queries;
    }
    /// The location bias of each search: "lat,lon zZOOM", empty without one.
    std::vector<std::string> seenBiases()
    {
        std::lock_guard lock(mutex_);
        return biases;
    }
    void setPlaces(std::vector<Place> p)
    {
        std::lock_guard lock(mutex_);
        places = std::move(p);
    }

    LoopbackServer server;

private:
    std::mutex mutex_;
    std::vector<std::string> queries;
    std::vector<std::string> biases;
    std::vector<Place> places;
};

class StageEditorTest : public ::testing::Test {
protected:
    StageEditorTest()
    {
        ConnectorRouter::Configuration routing;
        const std::string base = services.server.base();
        routing.endpoints = {base, base, base, base, base};
        routing.sleep = [](std::chrono::nanoseconds) {};
        hub.setRouter(std::make_unique<ConnectorRouter>(hub.defaults(), secrets, routing));
        hub.setElevationEnricher(enricher);
        hub.defaults().set(PreferenceKeys::routingProvider, std::string("mapkit"));
        PhotonPlaceSearch::Configuration c;
        c.photon = photon.server.base();
        c.nominatim = photon.server.base();
        search = std::make_unique<PhotonPlaceSearch>(c);
    }
    ~StageEditorTest() override
    {
        services.release();
        // Nothing the editors asked of the store may still run when the hub goes.
        for (const auto& editor : editors) {
            EXPECT_TRUE(waitFor([&] { return !editor->arrivalModel().isRouting(); }));
            auto writer = routeStageWriter(hub.repository(), editor->route().id);
            EXPECT_TRUE(waitFor([&] { return writer->isIdle(); }));
        }
        editors.clear();
    }

    /// A route of `count` points going north from 45°N 6°E, 0.001° apart
    /// (about 111 m), climbing 2 m a point; with times a minute apart when asked
    /// (then imported as an activity, since a route keeps no times).
    Uuid importRoute(int count, bool timed = false)
    {
        static int counter = 0;
        const auto file = files.path() / ("etapes" + std::to_string(++counter) + ".gpx");
        std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<gpx version=\"1.1\" creator=\"Tests\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
                           "<trk><name>Tour des refuges</name><trkseg>";
        for (int i = 0; i < count; ++i) {
            body += fmt::format("<trkpt lat=\"{:.6f}\" lon=\"6.000000\"><ele>{}</ele>", 45.0 + 0.001 * i, 1000 + 2 * i);
            if (timed)
                body += fmt::format("<time>2024-05-01T{:02d}:{:02d}:00Z</time>", 6 + i / 60, i % 60);
            body += "</trkpt>";
        }
        body += "</trkseg></trk></gpx>\n";
        std::ofstream(file, std::ios::binary) << body;
        const auto proposal = hub.importer().proposeImport(file);
        // A route keeps no times: the timed one is kept as a recorded activity.
        return hub.importer().commitImport(proposal, ActivityType::hiking, "Tour des refuges", !timed);
    }

    /// Stages between consecutive bounds, named in order, stored as the screens store them.
    std::vector<Stage> storeStages(const Uuid& route, const std::vector<std::int64_t>& bounds,
                                   const std::vector<std::string>& names = {})
    {
        std::vector<Stage> stages;
        for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
            Stage s;
            s.id = Uuid::random();
            s.activityId = route;
            s.order = static_cast<std::int64_t>(i);
            s.name = i < names.size() ? names[i] : std::string();
            s.startIndex = bounds[i];
            s.endIndex = bounds[i + 1];
            s.createdAt = s.updatedAt = corvel::now();
            stages.push_back(s);
        }
        return hub.repository().saveStages(route, stages, library.track(route), std::nullopt);
    }

    /// An editor of one stage, loaded.
    StageEditorModel& open(const Uuid& route, const Uuid& stage)
    {
        auto summary = library.summary(route);
        if (!summary) {
            ActivitySummary none;
            none.id = route;
            summary = none;
        }
        editors.push_back(std::make_unique<StageEditorModel>(
            StageEditorModel::Inputs{hub, *summary, stage, search.get()}));
        auto& editor = *editors.back();
        editor.loadTask();
        EXPECT_TRUE(waitFor([&] { return editor.loadsFinished() > 0; }));
        return editor;
    }

    static bool waitFor(const std::function<bool()>& done, int ms = 15'000) { return QTest::qWaitFor(done, ms); }

    /// Waits for the store attempts to reach `count`.
    static bool storedTimes(StageEditorModel& editor, int count)
    {
        return waitFor([&] { return editor.storesFinished() >= count; });
    }

    const Stage* storedStage(const Uuid& route, const Uuid& stage)
    {
        // Ranges come from the stop waypoints, as every screen reads them.
        stored = hub.repository().loadStages(route, library.track(route));
        for (const auto& s : stored)
            if (s.id == stage)
                return &s;
        return nullptr;
    }

    EditorServices services;
    PhotonServer photon;
    SecretStore secrets{"com.velmont.Corvel.tests.stage-editor"};
    ElevationEnricher enricher{ElevationEnricher::Configuration{services.server.base(), services.server.base(),
                                                                std::chrono::nanoseconds(0), std::chrono::milliseconds(5000)}};
    TempDir home;
    TempDir files;
    AppServices hub{AppServices::Folders::under(home.path())};
    Library library{hub, files.path()};
    std::unique_ptr<PhotonPlaceSearch> search;
    std::vector<std::unique_ptr<StageEditorModel>> editors;
    std::vector<Stage> stored;
};

} // namespace corvel::test
