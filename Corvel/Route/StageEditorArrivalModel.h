#pragma once
// The stage editor's off-track arrival, without widgets: where the stage ends
// off the track (picked on the map or among the place search's results), the
// connectors routed to it and from it to the next stage's start, the departure
// connector of a stage after such a night, the detour lines and the overlays
// the map draws. A section model of `StageEditorModel`, over its stages: every
// change is stored through the editor's commit.
//
// Main thread. Connectors are routed through the hub; a result lands in the
// stage it was asked for, found by identifier when it arrives, and is dropped
// when that stage is gone.

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Routing/PlaceSearchRequests.h"
#include "CorvelCore/Routing/StageEditorMath.h"
#include "CorvelCore/Track/Coordinate.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

class PlaceSearchService;
class StageEditorModel;

class StageEditorArrivalModel final : public QObject {
    Q_OBJECT
public:
    /// `search` none: the public Photon search, owned here.
    StageEditorArrivalModel(StageEditorModel& editor, PlaceSearchService* search);
    ~StageEditorArrivalModel() override;

    // ---- What the stage shows of it
    std::optional<Coordinate> offTrackArrival() const;
    Track departureConnectorPoints() const;
    Track arrivalConnectorPoints() const;
    Track nextDepartureConnectorPoints() const;
    std::int64_t arrivalConnectorGain() const;
    std::vector<StageEditorMath::PlotPoint> connectorPlotPoints() const;
    const std::vector<std::vector<Coordinate>>& connectorOverlays() const noexcept { return connectorOverlays_; }
    /// The connectors' lines of the map, made again from the stages.
    void refreshConnectorOverlays();
    std::vector<std::string> detourLines() const;

    // ---- Placing and routing
    bool isRouting() const noexcept { return isRouting_; }
    bool placingOnMap() const noexcept { return placingOnMap_; }
    void togglePlacingOnMap();
    /// A click on the map while placing: places the arrival there.
    void mapClicked(Coordinate coordinate);
    void placeOffTrackArrival(Coordinate place);
    void recomputeDepartureConnector();
    void removeOffTrackArrival();
    /// Routing tasks that ended, written or dropped.
    int routingsFinished() const noexcept { return routingsFinished_; }

    // ---- The place search
    const QString& searchText() const noexcept { return searchText_; }
    void setSearchText(const QString& text);
    const std::vector<PlaceResult>& searchResults() const noexcept { return searchResults_; }
    void searchPlaces();
    void chooseSearchResult(std::size_t index);

signals:
    void searchChanged();
    void routingChanged();
    void placingChanged();

private:
    void setRouting(bool routing);
    void routingEnded();
    QCoro::Task<> placeTask(Uuid stageId, std::optional<Uuid> nextId, std::int64_t from, std::int64_t end,
                            std::int64_t nextEnd, Coordinate place);
    QCoro::Task<> recomputeTask(Uuid stageId, Coordinate place, std::int64_t previousEnd);
    QCoro::Task<> searchTask(QString query, std::optional<PlaceRegion> region);

    StageEditorModel& editor_;
    PlaceSearchService* placeSearch_;
    std::vector<std::vector<Coordinate>> connectorOverlays_;
    QString searchText_;
    std::vector<PlaceResult> searchResults_;
    bool isRouting_ = false;
    bool placingOnMap_ = false;
    int routingsFinished_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace corvel
