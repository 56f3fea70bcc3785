#pragma once
// Helpers of the map screens' tests.

#include <QCoreApplication>
#include <QTest>
#include <QWidget>

#include "Corvel/MapWidget/TrackMapView.h"
#include "CorvelMapKit/TileSession.h"
#include "CorvelMapKit/View/MapTileLayer.h"
#include "tests/support/Quiesce.h"

namespace corvel::test {

/// Declared after a session and before the maps that use it: when it goes, the
/// maps are gone and their cancelled requests are let finish, so that no
/// request outlives the session.
struct DrainRequests {
    TileSession& session;
    ~DrainRequests()
    {
        // The limit only ends a request that never finishes.
        static_cast<void>(QTest::qWaitFor([&] { return session.inFlight(QStringLiteral("127.0.0.1")) == 0; }, 30000));
        QCoreApplication::processEvents();
    }
};

/// Serves the event loop until every shown map under `root` (or `root` itself)
/// has the tiles of its view, or knows they cannot be had, and moves no more,
/// and the pools and the posted events are drained: a picture of it taken then
/// shows what it settled on. `heldTasks`: pool tasks a test holds on purpose
/// meanwhile (a request its server keeps waiting), not waited for.
inline bool settleMaps(const QWidget& root, int heldTasks = 0, int timeoutMs = 60000)
{
    const auto settled = [&root] {
        QList<TrackMapView*> maps = root.findChildren<TrackMapView*>();
        if (auto* self = qobject_cast<TrackMapView*>(const_cast<QWidget*>(&root)))
            maps.push_back(self);
        for (const TrackMapView* map : maps) {
            if (!map->isVisible())
                continue;
            if (map->isAnimating())
                return false;
            for (const MapTileLayer* layer : {map->baseTiles(), map->slopeTiles()})
                if (layer && layer->state() == MapTileLayer::State::loading)
                    return false;
        }
        return true;
    };
    for (int round = 0; round < 100; ++round) {
        if (!QTest::qWaitFor(settled, timeoutMs) || !quiesceAllBut(heldTasks))
            return false;
        if (settled())
            return true;
    }
    return false;
}

} // namespace corvel::test
