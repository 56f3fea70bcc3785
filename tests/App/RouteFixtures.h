#pragma once
// Routes in a real hub for the route tests: imported from GPX files written in
// a temporary folder, with their waypoints and stages read back from the store.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Store/StoreConnection.h"
#include "CorvelCore/Track/RouteWaypointCodec.h"
#include "CorvelCore/Track/Stage.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/App/HubFixtures.h"
#include "tests/support/TempDir.h"

namespace corvel::test {

inline RouteWaypoint waypoint(double latitude, double longitude,
                              RouteWaypoint::Role role = RouteWaypoint::Role::shaping,
                              std::optional<std::string> name = std::nullopt)
{
    return RouteWaypoint{Uuid::random(), latitude, longitude, std::move(name), role};
}

/// The hub's library, read and written straight through its store.
struct Library {
    AppServices& hub;
    const std::filesystem::path& files;

    /// A route imported from a GPX file of `points` points going north from 45°N 6°E.
    Uuid importRoute(int points, const std::string& title = "Col du Galibier")
    {
        static int counter = 0;
        const auto file = writeGpx(files / ("route" + std::to_string(++counter) + ".gpx"), 1, title, points);
        const auto proposal = hub.importer().proposeImport(file);
        return hub.importer().commitImport(proposal, ActivityType::hiking, title, true);
    }

    std::optional<ActivitySummary> summary(const Uuid& id)
    {
        for (const auto& s : hub.repository().fetchSummaries())
            if (s.id == id)
                return s;
        return std::nullopt;
    }
    std::size_t count() { return hub.repository().fetchSummaries().size(); }

    Track track(const Uuid& id)
    {
        const auto blob = hub.repository().fetchTrackData(id);
        return blob ? TrackPointCodec::decodePointsOnly(*blob) : Track{};
    }
    std::vector<RouteWaypoint> waypoints(const Uuid& id)
    {
        const auto data = hub.repository().fetchRouteWaypointsData(id);
        return data ? RouteWaypointCodec::decode(*data) : std::vector<RouteWaypoint>{};
    }
    void setWaypoints(const Uuid& id, const std::vector<RouteWaypoint>& waypoints)
    {
        hub.repository().updateRouteWaypointsData(id, RouteWaypointCodec::encode(waypoints));
    }
    std::vector<Stage> stages(const Uuid& id) { return hub.repository().fetchStages(id); }

    /// The track that re-reading the activity's stored file gives.
    Track storedFileTrack(const Uuid& id)
    {
        const auto file = hub.storage().fileURL(summary(id)->sourceFileName);
        return TrackPointCodec::decodePointsOnly(hub.importer().reprocess(file, ActivityOrigin::manualImport).trackData);
    }

    /// Makes every later statement of this kind fail in the real store.
    void refuse(const std::string& event)
    {
        hub.persistence().write([&](StoreConnection& c) {
            c.execute("CREATE TRIGGER refusal BEFORE " + event + " BEGIN SELECT RAISE(ABORT, 'refusé'); END;");
        });
    }
    void allow()
    {
        hub.persistence().write([](StoreConnection& c) { c.execute("DROP TRIGGER IF EXISTS refusal"); });
    }
};

inline std::vector<Uuid> idsOf(const std::vector<RouteWaypoint>& waypoints)
{
    std::vector<Uuid> ids;
    for (const auto& w : waypoints)
        ids.push_back(w.id);
    return ids;
}

inline std::vector<double> latitudesOf(const Track& track)
{
    std::vector<double> out;
    for (const auto& p : track)
        out.push_back(p.latitude);
    return out;
}

/// The text the hub shows for a refused store write.
inline const QString storeFailure = QStringLiteral("La bibliothèque n’a pas pu être enregistrée.");

} // namespace corvel::test
