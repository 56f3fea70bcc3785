#pragma once
// What the route screen says of its stages beside the waypoints and the
// outline: the stage information of an editable route (length, climb, date
// and detours of the stage that ends at each stop and at the arrival), the
// off-track text of a stage, the routed length between two waypoints; and
// the dating and stage actions of the screen. `StageInfoRules` is pure;
// `StageInfoModel` keeps the per-stage climbs of one revision of the stages.

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Routing/RouteGeometry.h"
#include "CorvelCore/Track/RouteWaypoint.h"
#include "CorvelCore/Track/Stage.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

class RouteDetailModel;

/// The summary of the stage that ends at a waypoint of an editable route.
struct StageInfo {
    /// "12 km · +340 m" (the climb only when a stored stage is known).
    std::string stats;
    std::optional<std::string> date;
    std::optional<Uuid> stageId;
    std::optional<std::string> offTrack;
    friend bool operator==(const StageInfo&, const StageInfo&) = default;
};

namespace StageInfoRules {

/// "départ +0.3 km·+12 m"; none under 50 m and 1 m of climb.
std::optional<std::string> connectorText(std::string_view label, const Track& points);
/// "↗ détour départ … · arrivée …"; none without a connector worth telling.
std::optional<std::string> offTrackText(const Stage& stage);
/// The routed length in km between waypoints `from` and `to` (from ≤ to):
/// each leg's routed line, or the straight distance while it is not routed.
double legDistanceKm(const std::vector<RouteWaypoint>& waypoints, const RouteLegs& legs, std::size_t from,
                     std::size_t to);
/// The stage that ends at the arrival: the first stored stage without a stop
/// waypoint, else the one of the highest order (the first of equals).
const Stage* arrivalStage(const std::vector<Stage>& stages);
/// Per stop waypoint and the arrival, the stage information; `stageGain`
/// gives a stage's climb in metres (its points with their connectors).
std::map<Uuid, StageInfo> stageInfoByStop(const std::vector<RouteWaypoint>& waypoints, const RouteLegs& legs,
                                          const std::vector<Stage>& stages,
                                          const std::function<double(const Stage&)>& stageGain);

/// One recalculation preset of the stage actions' menu.
struct RecalcPreset {
    const char* title;
    const char* km;
    const char* gain;
};
inline constexpr RecalcPreset recalcPresets[] = {
    {"Tous les 10 km", "10", ""},
    {"Tous les 20 km", "20", ""},
    {"Tous les 500 m D+", "", "500"},
    {"Tous les 1000 m D+", "", "1000"},
};

} // namespace StageInfoRules

class StageInfoModel final : public QObject {
    Q_OBJECT
public:
    explicit StageInfoModel(RouteDetailModel& screen, QObject* parent = nullptr);

    RouteDetailModel& screen() const noexcept { return screen_; }

    /// Keyed by the identifiers of the stop waypoints and of the arrival.
    std::map<Uuid, StageInfo> stageInfoByStop();
    std::optional<std::string> offTrackText(const Stage& stage) const { return StageInfoRules::offTrackText(stage); }
    /// The climb of a stage with its connectors, kept until the stages or the track change.
    double stageGain(const Stage& stage);
    /// Counts the changes of the stages, the track and the waypoints.
    std::uint64_t revision() const noexcept { return revision_; }
    /// How many stage climbs were computed (tests of the cache).
    std::uint64_t gainComputations() const noexcept { return gainComputations_; }

    // ---- Dating row
    /// The first stage's planned date; none shows "Dater le parcours…".
    std::optional<Date> routeStartDate() const;
    /// One stage per day from today.
    void dateFromNow();
    void dateFrom(Date date);
    void clearDates();

    // ---- Stage actions
    /// Writes the two fields of the recalculation alert; its view then opens the alert.
    void applyRecalcPreset(const std::string& km, const std::string& gain);

signals:
    void changed();

private:
    void bump();

    RouteDetailModel& screen_;
    std::uint64_t revision_ = 0;
    std::uint64_t gainRevision_ = ~std::uint64_t{0};
    std::unordered_map<Uuid, double> gains_;
    std::uint64_t gainComputations_ = 0;
};

} // namespace corvel
