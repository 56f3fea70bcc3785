#pragma once
// The state of one staged route's overview map without its widgets: the route
// shown, its track and stages read from the store off the main thread (a route
// taken in place of another reads again; late reads land nowhere), and the
// base layer remembered under "mapLayerParcoursMap". Main thread only.

#include <QObject>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/Coordinate.h"
#include "CorvelCore/Track/Stage.h"
#include "CorvelCore/Track/TrackGeometry.h"
#include "CorvelMapKit/MapLayer.h"

namespace corvel {

class Settings;
class SqliteActivityRepository;

class StagedRouteMapModel final : public QObject {
    Q_OBJECT
public:
    StagedRouteMapModel(ActivitySummary activity, SqliteActivityRepository& repository, Settings& defaults,
                        QObject* parent = nullptr);

    /// Another route: its track and stages are loaded in place of the shown ones.
    void setActivity(ActivitySummary activity);
    const ActivitySummary& activity() const noexcept { return activity_; }

    /// The stored layer; the slope map and an unknown text give SCAN 25.
    MapLayer layer() const;
    void setLayer(MapLayer layer);

    bool isLoading() const noexcept { return isLoading_; }
    const std::vector<Coordinate>& coords() const noexcept { return coords_; }
    /// Where each part of the route's track opens in `coords()`: each is drawn as a line of its own.
    const std::vector<std::size_t>& partStarts() const noexcept { return partStarts_; }
    /// The track's lines as maps draw them (`TrackGeometry::lines`).
    const std::vector<std::pair<std::size_t, std::size_t>>& lines() const noexcept { return lines_; }
    /// In their order along the route.
    const std::vector<Stage>& stages() const noexcept { return stages_; }
    /// The loads that have finished.
    int finishedLoads() const noexcept { return finishedLoads_; }

signals:
    /// Any of the values above changed.
    void changed();

private:
    QCoro::Task<> load();

    ActivitySummary activity_;
    SqliteActivityRepository& repository_;
    Settings& defaults_;
    std::vector<Coordinate> coords_;
    std::vector<std::size_t> partStarts_;
    std::vector<std::pair<std::size_t, std::size_t>> lines_;
    std::vector<Stage> stages_;
    bool isLoading_ = true;
    int finishedLoads_ = 0;
    std::uint64_t generation_ = 0;
};

} // namespace corvel
