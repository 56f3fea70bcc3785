#pragma once
// The outline of a locked route, without Qt: the departure, then for each
// stage the stored points of interest that lie on it (in their stored order),
// its header when there are several stages, and the stop that ends it (the
// arrival for the last). The builder keeps what is costly between two builds:
// the nearest track point of each point of interest (asked once per track and
// position) and each stage's length and climb (computed again only when the
// stage's range, its connectors or the track change), so a build after an
// edit costs stages × points of interest, not a walk of the track.
// Not thread-safe: one per outline.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/RouteWaypoint.h"
#include "CorvelCore/Track/Stage.h"
#include "CorvelCore/Track/StageLookups.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

/// One line of the outline.
struct OutlineItem {
    enum class Kind { departure, poi, stageHeader, stop, arrival };

    /// "start", "poi-" + the point's id, "stage-" / "stop-" + the stage's id.
    std::string id;
    Kind kind = Kind::departure;
    /// The stage's number on a header; 0 elsewhere.
    int number = 0;
    /// Header only.
    std::optional<std::string> stats;
    std::optional<std::string> date;
    std::optional<std::string> offTrack;
    /// Header, stop and arrival.
    std::optional<Uuid> stageId;
    /// Point of interest.
    std::optional<Uuid> poiId;
    /// Never set by the outline; kept for the lines an editable route's list shares.
    std::optional<Uuid> wpId;
    std::optional<std::string> arrival;
    bool live = false;

    friend bool operator==(const OutlineItem&, const OutlineItem&) = default;
};

class RouteOutline {
public:
    /// The off-track note of a stage; none when it has none.
    using OffTrackText = std::function<std::optional<std::string>(const Stage&)>;
    /// The date of a header; the stage lists' "EEE d MMM" unless replaced.
    using DateText = std::function<std::string(Date)>;

    RouteOutline();

    void setOffTrackText(OffTrackText text) { offTrack_ = std::move(text); }
    void setDateText(DateText text) { dateText_ = std::move(text); }

    /// The outline's items; empty without stages or without track points.
    std::vector<OutlineItem> build(const std::vector<Stage>& stages, const std::shared_ptr<const Track>& points,
                                   const std::vector<RouteWaypoint>& extraWaypoints);

    /// "12.3 km · +456 m": a stage's points with its connectors, the climb rounded half away from zero.
    static std::string statsText(const Stage& stage, const Track& points);

private:
    struct StatsEntry {
        std::int64_t startIndex = 0;
        std::int64_t endIndex = 0;
        std::optional<std::vector<std::uint8_t>> startConnector;
        std::optional<std::vector<std::uint8_t>> endConnector;
        std::string text;
    };
    const std::string& stats(const Stage& stage, const Track& points);

    OffTrackText offTrack_;
    DateText dateText_;
    StageLookups::TrackSnapper snapper_;
    std::shared_ptr<const Track> statsTrack_;
    std::map<Uuid, StatsEntry> stats_;
};

} // namespace corvel
