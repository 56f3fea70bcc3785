#pragma once
// Routes for the tests of the route screen's itinerary lists: a real hub and
// store, routes imported from GPX files, their stored points of interest and
// stages, and the route screen's model opened over them.

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Calendar/IcsCalendarDatabase.h"
#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/StageWrites.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "Corvel/RouteEditing/RouteEditingModel.h"
#include "tests/App/LibraryFixtures.h"
#include "tests/App/RouteEditingFixtures.h"
#include "tests/App/RouteFixtures.h"

namespace corvel::test {

/// A stage of `route` over points [start, end].
inline Stage stageOver(const Uuid& route, std::int64_t start, std::int64_t end, std::string name = {})
{
    Stage s;
    s.id = Uuid::random();
    s.activityId = route;
    s.startIndex = start;
    s.endIndex = end;
    s.name = std::move(name);
    return s;
}

class ItineraryTest : public LibraryTest {
protected:
    TempDir files;
    Library library{hub, files.path()};
    AppNavigationModel navigation;
    CalendarExportService calendar{hub.defaults(), std::make_unique<IcsCalendarDatabase>(home.path() / "Corvel.ics")};

    /// A locked route of `points` points (222 m apart going north from 45°N 6°E,
    /// climbing 5 m each), with these stored points of interest and stages.
    Uuid lockedRoute(int points, const std::vector<RouteWaypoint>& pois, const std::vector<Stage>& stages = {})
    {
        const Uuid id = library.importRoute(points);
        hub.repository().updateIsEditableRoute(id, false);
        if (!pois.empty())
            library.setWaypoints(id, pois);
        if (!stages.empty()) {
            // As the screen stores them: each stage but the last ends at a stop waypoint.
            auto owned = stages;
            for (std::size_t i = 0; i < owned.size(); ++i) {
                owned[i].activityId = id;
                owned[i].order = static_cast<std::int64_t>(i);
            }
            hub.repository().saveStages(id, owned, library.track(id), pois);
        }
        reload();
        return id;
    }

    std::unique_ptr<RouteDetailModel> open(const Uuid& id)
    {
        auto m = std::make_unique<RouteDetailModel>(
            RouteDetailModel::Inputs{hub, id, &model, navigation, nullptr, true, false,
                                        [this]() -> CalendarExportService& { return calendar; }});
        m->start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !m->isLoading(); }, 10000));
        return m;
    }
    static void settle(RouteDetailModel& m)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return m.stageWriter().isIdle(); }, 10000));
        QCoreApplication::processEvents();
    }
};

/// The same over an editable route whose legs are routed by a loopback server.
class EditableItineraryTest : public ItineraryTest {
protected:
    EditableItineraryTest() { routeThroughLoopback(hub, services, secrets, enricher); }
    ~EditableItineraryTest() override
    {
        services.release();
        // An autosave an edit armed finds its screen gone when its pause ends;
        // the test entry point waits for the last pause before exiting.
        // The altitudes a save asked for are filled before the server goes.
        if (auto& refresh = hub.trackEdits().elevationTask())
            corvel::waitOrThrow(*refresh);
    }

    /// An editable route of `points` points with these waypoints (named, so
    /// that nothing asks a naming service) and stages.
    Uuid editableRoute(int points, const std::vector<RouteWaypoint>& waypoints, const std::vector<Stage>& stages = {})
    {
        const Uuid id = library.importRoute(points);
        library.setWaypoints(id, waypoints);
        if (!stages.empty()) {
            auto owned = stages;
            for (std::size_t i = 0; i < owned.size(); ++i) {
                owned[i].activityId = id;
                owned[i].order = static_cast<std::int64_t>(i);
            }
            hub.repository().replaceStages(id, owned);
        }
        reload();
        return id;
    }
    /// Waits until the editing model neither routes nor saves.
    static bool idle(RouteDetailModel& m)
    {
        return QTest::qWaitFor([&] { return !m.routeModel().isRouting() && !m.routeModel().isSaving(); }, 20000);
    }
    /// Saves the pending edit at once and waits for the store.
    static bool saved(RouteDetailModel& m)
    {
        if (!idle(m))
            return false;
        m.routeModel().flushPendingSave();
        return QTest::qWaitFor([&] { return !m.routeModel().isSaving() && !m.routeModel().dirty(); }, 20000);
    }

    EditorServices services;
    SecretStore secrets{"com.velmont.Corvel.tests.itinerary"};
    ElevationEnricher enricher{ElevationEnricher::Configuration{services.server.base(), services.server.base(),
                                                                std::chrono::nanoseconds(0), std::chrono::milliseconds(5000)}};
};

/// A waypoint on track point `index` of the fixture's tracks.
inline RouteWaypoint onTrack(int index, RouteWaypoint::Role role, std::string name)
{
    return waypoint(45.0 + 0.002 * index, 6.0, role, std::move(name));
}

/// A point of interest at track point `index` of the fixture's tracks, nudged off it.
inline RouteWaypoint poiAt(int index, std::optional<std::string> name = std::nullopt)
{
    return waypoint(45.0 + 0.002 * index + 0.0001, 6.0001, RouteWaypoint::Role::poi, std::move(name));
}

} // namespace corvel::test
