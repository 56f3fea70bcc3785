#pragma once
// The page of a route cut into stages: a small phone application with four
// tabs (map, stages, profile, information) that becomes a two-column page on
// a wide screen. The records of its stages and map markers are gathered from
// the store here; the document writes them as script data, and the scripts
// (resource files) draw the maps and the SVG profiles in the browser.
// Synchronous, like the activity page: the callers run it on a worker.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "CorvelCore/Track/RouteWaypoint.h"
#include "CorvelCore/Track/Stage.h"
#include "CorvelRender/Pages/ActivityPageRenderer.h"

namespace corvel {

struct RouteStagePOI {
    std::string name;
    double lat = 0;
    double lon = 0;
    friend bool operator==(const RouteStagePOI&, const RouteStagePOI&) = default;
};

struct RouteProfileSample {
    double d = 0;      ///< metres from the stage's start
    double e = 0;      ///< altitude, metres
    double lat = 0;    ///< 0 when the point has none
    double lon = 0;
    double slope = 0;  ///< percent
    friend bool operator==(const RouteProfileSample&, const RouteProfileSample&) = default;
};

/// One stage as the page shows it.
struct RouteStageVM {
    int index = 1;
    std::string name;
    std::string departure;
    std::string arrival;
    std::string dateText;
    std::string notes;
    double distance = 0;
    double gain = 0;
    std::vector<std::pair<double, double>> coords;  ///< latitude, longitude
    std::vector<std::size_t> lineStarts;            ///< where in `coords` a line of its own opens
    std::string color;
    std::vector<RouteStagePOI> pois;
    std::vector<RouteProfileSample> profile;
    std::optional<std::string> coverRef;
};

/// One marked waypoint of the route map.
struct RouteMarkerVM {
    double lat = 0;
    double lon = 0;
    std::string kind;   ///< "departure", "arrival", "poi" or "stop"
    std::string label;  ///< position in the waypoint list, from 1
    std::string name;
    friend bool operator==(const RouteMarkerVM&, const RouteMarkerVM&) = default;
};

/// A French text and a fraction from 0 to 1.
using PageProgress = std::function<void(const std::string& label, double fraction)>;

struct RoutePageRequest {
    ActivitySummary route;
    MapLayer layer = MapLayer::ignScan25;
    /// Only includePhotos (stage covers) and includeNotes are read: the
    /// page's maps and profiles are always interactive.
    WebExportOptions options;
    std::optional<std::string> publicURL;
    PageConfiguration config;
};

namespace Pages {

/// Throws HTMLReportError (noTrackData) for a route without a track of at
/// least two points, and the store's own errors of the track and waypoint
/// reads unchanged; a stage read that fails gives one record for the whole route.
Output renderRoutePage(const RoutePageRequest& request, SqliteActivityRepository& repository,
                       const PageSources& sources = {}, const PageProgress& progress = {});

// ---- Shared with the raid site

/// Every point when there are at most `maxCount`; else `maxCount` evenly
/// spread points followed by the last one.
std::vector<std::pair<double, double>> decimatedCoordinates(std::span<const TrackPoint> points, std::size_t maxCount);
/// The coordinates of `drawnIndexes`, with its line starts.
struct DrawnCoordinates {
    std::vector<std::pair<double, double>> coords;
    std::vector<std::size_t> lineStarts;
};
DrawnCoordinates drawnCoordinates(const TrackGeometry& geometry, std::size_t first, std::size_t last,
                                  std::size_t maxCount);
/// "png" for bytes that begin with the PNG signature, "jpg" for anything else.
std::string imageExtension(std::span<const std::uint8_t> data);

// ---- The records

/// 1800 ÷ the number of stages (a route without stages counts as one), at least 200.
std::size_t routeCoordinateBudget(std::size_t stageCount);
/// The sampled profile: every step-th profile point (step = count ÷ maxCount
/// when above), then the last one again; empty below two profile points.
/// The distance skips the step into each of `partStarts` (within `points`).
std::vector<RouteProfileSample> profileSamples(std::span<const TrackPoint> points, std::size_t maxCount,
                                               std::span<const std::size_t> partStarts = {});
/// The colour of the stage at position i (from 0), cycling every four.
std::string routeStageColor(std::size_t i);
/// Points of interest by stage number (from 1); the final waypoint is on no stage.
std::map<int, std::vector<RouteStagePOI>> poisByStage(std::span<const RouteWaypoint> waypoints);
std::vector<RouteMarkerVM> routeMarkers(std::span<const RouteWaypoint> waypoints);
/// The records of the page; `stages` sorted, empty for a route without stages.
/// Cover files (when photos are included) are put into `files`. A stage's
/// figures and profile skip the step into each of the track's `partStarts`.
std::vector<RouteStageVM> routeStageRecords(const ActivitySummary& route, const Track& track,
                                            std::span<const Stage> stages, std::span<const RouteWaypoint> waypoints,
                                            const WebExportOptions& options, PageFiles& files,
                                            std::span<const std::size_t> partStarts = {});

// ---- The document

std::string routePageHTML(const ActivitySummary& route, const std::vector<RouteStageVM>& stages,
                          const std::vector<RouteMarkerVM>& markers, const LeafletTileLayer& tiles,
                          const std::string& accent, const std::optional<std::string>& previewPicture,
                          const std::optional<std::string>& publicURL, const PageConfiguration& config = {});
/// The non-empty texts: none gives `fallback`, one itself, several first " → " last.
std::string dateRangeText(const std::string& fallback, const std::vector<std::string>& dates);
std::string stageRowHTML(const RouteStageVM& stage);
std::string stageLiteral(const RouteStageVM& stage);
std::string stagePOILiteral(const RouteStagePOI& poi);
std::string profileSampleLiteral(const RouteProfileSample& sample);
std::string stageGroupLiteral(const RouteStageVM& stage);
std::string markerLiteral(const RouteMarkerVM& marker);
std::string tabIconSVG(std::string_view tab);
/// The slope colour of a profile sample on the standard scale.
std::string slopeColorText(double slope);

// ---- The scripts (each a whole script element)

std::string routeMapScript(const std::vector<RouteStageVM>& stages, const std::vector<RouteMarkerVM>& markers,
                           const LeafletTileLayer& tiles);
std::string stageDetailScript(const LeafletTileLayer& tiles);
std::string routeProfileScript(const LeafletTileLayer& tiles);
std::string routeTabScript();
/// The values the scripts' tile layers are written with.
std::map<std::string, std::string> tileLayerValues(const LeafletTileLayer& tiles);

} // namespace Pages
} // namespace corvel
