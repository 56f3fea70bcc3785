// A route's page: its stages' records read from the store (lines, profiles,
// points of interest, covers), and the page made of them. The document itself
// is RoutePage+Document.cpp's.
#include "CorvelRender/Pages/RoutePage.h"

#include <algorithm>
#include <unordered_map>

#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/RouteWaypointCodec.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelMapKit/MapTrackPalette.h"
#include "CorvelRender/Pages/PageProfileData.h"

namespace corvel::Pages {

namespace {

// A missing name becomes an empty string, which the code for departures and arrivals treats as
// unknown.
std::string waypointName(const RouteWaypoint& w)
{
    return w.name.value_or(std::string());
}

} // namespace

// ---- Shared with the raid site

std::vector<std::pair<double, double>> decimatedCoordinates(std::span<const TrackPoint> points, std::size_t maxCount)
{
    std::vector<std::pair<double, double>> out;
    const std::size_t c = points.size();
    // A short track is returned whole; this also covers an empty one, for which `points.back()`
    // below would be invalid.
    if (c <= maxCount) {
        out.reserve(c);
        for (const auto& p : points)
            out.emplace_back(p.latitude, p.longitude);
        return out;
    }
    out.reserve(maxCount + 1);
    // A fractional step spreads the kept points evenly. For 10 points and a limit of 4 the step is
    // 2.5, giving indexes 0, 2, 5 and 7, then the last point, 9.
    const double step = static_cast<double>(c) / static_cast<double>(maxCount);
    for (std::size_t i = 0; i < maxCount; ++i) {
        auto at = std::min(c - 1, static_cast<std::size_t>(static_cast<double>(i) * step));
        out.emplace_back(points[at].latitude, points[at].longitude);
    }
    // The last point is added on top of the limit so the line reaches its real end; a thinned
    // result therefore has `maxCount` + 1 points.
    out.emplace_back(points.back().latitude, points.back().longitude);
    return out;
}

// Both `first` and `last` are included, and must be valid indexes of the geometry. One coordinate
// is written per drawn index, in the same order, because `lineStarts` counts positions in this
// result and `linesLiteral` cuts `coords` at them.
DrawnCoordinates drawnCoordinates(const TrackGeometry& geometry, std::size_t first, std::size_t last,
                                  std::size_t maxCount)
{
    DrawnIndexes drawn = drawnIndexes(geometry, first, last, maxCount);
    DrawnCoordinates out;
    out.coords.reserve(drawn.points.size());
    for (const std::size_t i : drawn.points)
        out.coords.emplace_back(geometry.points()[i].latitude, geometry.points()[i].longitude);
    out.lineStarts = std::move(drawn.lineStarts);
    return out;
}

std::string imageExtension(std::span<const std::uint8_t> data)
{
    // The size is tested before the bytes are read. Anything without the PNG signature, even empty
    // data, is named "jpg".
    if (data.size() >= 4 && data[0] == 0x89 && data[1] == 0x50 && data[2] == 0x4E && data[3] == 0x47)
        return "png";
    return "jpg";
}

// ---- The records

std::size_t routeCoordinateBudget(std::size_t stageCount)
{
    // Stages share 1800 points, with a floor of 200 each: 3 stages get 600, while 12 would get 150
    // and are raised to 200, 2400 in total. A count of 0 is treated as 1, avoiding a division by
    // zero.
    return std::max<std::size_t>(1800 / std::max<std::size_t>(stageCount, 1), 200);
}

std::vector<RouteProfileSample> profileSamples(std::span<const TrackPoint> points, std::size_t maxCount,
                                               std::span<const std::size_t> partStarts)
{
    std::vector<RouteProfileSample> out;
    // `partStarts` must count from the start of `points`, not from the start of the whole track.
    const ElevationProfile profile = ElevationProfileBuilder::build(Track(points.begin(), points.end()), partStarts);
    const std::size_t n = profile.size();
    if (n < 2)
        return out;
    auto take = [&](std::size_t i) {
        const auto& p = profile[i];
        // A profile point without a position gets 0, 0.
        out.push_back({p.distanceFromStart, p.altitude, p.latitude.value_or(0), p.longitude.value_or(0), p.slope});
    };
    // 350 profile points with a limit of 140 give a step of 2.5: indexes 0, 2, 5, 7 and so on to
    // 347, then 349, so 141 samples. A limit of 0 means no thinning.
    const double step = (maxCount > 0 && n > maxCount) ? static_cast<double>(n) / static_cast<double>(maxCount) : 1.0;
    take(0);
    for (double at = step; static_cast<std::size_t>(at) < n; at += step)
        take(static_cast<std::size_t>(at));
    // Added whatever the step, so that the profile reaches the stage's end.
    take(n - 1);
    return out;
}

// `i` counts from 0, whereas stage numbers count from 1. The colours repeat after four, so stage 5
// has that of stage 1.
std::string routeStageColor(std::size_t i)
{
    static constexpr const char* colors[] = {"#1E88E5", "#E53935", "#43A047", "#FB8C00"};
    return colors[i % 4];
}

// Splits the points of interest by walking the waypoints in route order: each stage stop ends the
// current stage. Departure, poi, stop, poi, arrival gives one point to stage 1 and one to stage 2.
// Keys start at 1, like the stage numbers used to look them up.
std::map<int, std::vector<RouteStagePOI>> poisByStage(std::span<const RouteWaypoint> waypoints)
{
    std::map<int, std::vector<RouteStagePOI>> out;
    int stage = 1;
    for (std::size_t j = 0; j < waypoints.size(); ++j) {
        const auto& w = waypoints[j];
        const bool last = j + 1 == waypoints.size();
        // The last waypoint is the arrival, whatever its role, so it is not listed among the
        // points of interest.
        if (w.role == RouteWaypoint::Role::poi && !last) {
            std::string name = w.name && !w.name->empty() ? *w.name : std::string("Point d'intérêt");
            out[stage].push_back({std::move(name), w.latitude, w.longitude});
        }
        if (w.role == RouteWaypoint::Role::stageStop || last)
            ++stage;
    }
    return out;
}

std::vector<RouteMarkerVM> routeMarkers(std::span<const RouteWaypoint> waypoints)
{
    std::vector<RouteMarkerVM> out;
    for (std::size_t j = 0; j < waypoints.size(); ++j) {
        const auto& w = waypoints[j];
        std::string kind;
        // Position goes before role, and the end before the start: a lone waypoint is an arrival,
        // and a stop in last place is one too.
        if (j + 1 == waypoints.size())
            kind = "arrival";
        else if (j == 0)
            kind = "departure";
        else if (w.role == RouteWaypoint::Role::poi)
            kind = "poi";
        else if (w.role == RouteWaypoint::Role::stageStop)
            kind = "stop";
        else
            continue;
        // The label is the place among all waypoints, including those skipped above. If the third
        // is skipped, the markers read 1, 2, 4.
        out.push_back({w.latitude, w.longitude, std::move(kind), std::to_string(j + 1), waypointName(w)});
    }
    return out;
}

// Builds one record per stage and, on the way, adds the cover pictures to `files`; a record holds
// only the path. `stages` must already be in order, since numbers, colours and departures follow
// the position in the list.
std::vector<RouteStageVM> routeStageRecords(const ActivitySummary& route, const Track& track,
                                            std::span<const Stage> stages, std::span<const RouteWaypoint> waypoints,
                                            const WebExportOptions& options, PageFiles& files,
                                            std::span<const std::size_t> partStarts)
{
    std::vector<RouteStageVM> records;
    auto pois = poisByStage(waypoints);
    auto poisOf = [&](int n) {
        auto it = pois.find(n);
        return it == pois.end() ? std::vector<RouteStagePOI>{} : it->second;
    };
    // Built once for the whole track; the stages then draw their own index ranges from it.
    const TrackGeometry geometry(track, std::vector<std::size_t>(partStarts.begin(), partStarts.end()));
    // A route without stages is shown as a single one, with the route's stored distance and climb
    // and the whole point allowance.
    if (stages.empty()) {
        RouteStageVM r;
        r.index = 1;
        r.name = route.title;
        r.dateText = frenchDate(route.startDate, DateStyle::medium, DateStyle::none);
        r.distance = route.distance;
        r.gain = route.elevationGain;
        // `track` must not be empty here, or size() - 1 would wrap round; `renderRoutePage` has
        // already refused tracks under two points.
        DrawnCoordinates drawn = drawnCoordinates(geometry, 0, track.size() - 1, 1800);
        r.coords = std::move(drawn.coords);
        r.lineStarts = std::move(drawn.lineStarts);
        r.color = routeStageColor(0);
        r.pois = poisOf(1);
        r.profile = profileSamples(track, 140, partStarts);
        records.push_back(std::move(r));
        return records;
    }

    const std::size_t budget = routeCoordinateBudget(stages.size());
    // Holds pointers into `waypoints`, which must outlive it. If two share an id, the first is
    // kept.
    std::unordered_map<Uuid, const RouteWaypoint*> byId;
    for (const auto& w : waypoints)
        byId.emplace(w.id, &w);
    std::string departure = waypoints.empty() ? std::string() : waypointName(waypoints.front());
    // Signed, so that an empty track gives -1 and the range test below fails instead of wrapping
    // round.
    const std::int64_t lastPoint = static_cast<std::int64_t>(track.size()) - 1;
    for (std::size_t i = 0; i < stages.size(); ++i) {
        const Stage& s = stages[i];
        const int n = static_cast<int>(i) + 1;
        RouteStageVM r;
        r.index = n;

        // The stored range limited to the track: no index can read outside it.
        std::span<const TrackPoint> points;
        std::vector<std::size_t> parts;
        // On a track of 100 points, a stored range of 90 to 120 becomes 90 to 99. A negative end
        // leaves `to` below `from`, and the stage then has no points.
        const std::int64_t from = std::max<std::int64_t>(0, std::min(s.startIndex, lastPoint));
        const std::int64_t to = std::min(s.endIndex, lastPoint);
        if (lastPoint >= 0 && to >= from) {
            points = std::span<const TrackPoint>(track).subspan(static_cast<std::size_t>(from),
                                                                static_cast<std::size_t>(to - from + 1));
            parts = ActivityStatsCalculator::partStartsWithin(partStarts, static_cast<std::size_t>(from),
                                                              static_cast<std::size_t>(to));
        }
        // A route's line has no times: no pause rule changes a stage's distance or climb.
        const ActivityStats stats = s.stats(track, partStarts, ActivityStatsCalculator::routeFigureRule);
        r.distance = stats.distance;
        r.gain = stats.elevationGain;

        if (s.stopWaypointId)
            if (auto it = byId.find(*s.stopWaypointId); it != byId.end())
                r.arrival = waypointName(*it->second);
        // Only the last stage may borrow the route's final waypoint. An earlier one without a
        // named stop keeps an empty arrival, and its row shows the stage's name.
        if (r.arrival.empty() && i + 1 == stages.size() && !waypoints.empty())
            r.arrival = waypointName(waypoints.back());

        if (options.includePhotos && s.coverImageData && !s.coverImageData->empty()) {
            std::string path = "images/etape-" + std::to_string(n) + "." + imageExtension(*s.coverImageData);
            // This QByteArray constructor copies the bytes, so the file does not depend on `s`
            // staying alive. The stage number in the path keeps covers from overwriting one
            // another.
            files[path] = QByteArray(reinterpret_cast<const char*>(s.coverImageData->data()),
                                     static_cast<qsizetype>(s.coverImageData->size()));
            r.coverRef = path;
        }
        r.name = s.name.empty() ? "Étape " + std::to_string(n) : s.name;
        if (s.plannedDate)
            r.dateText = frenchDate(*s.plannedDate, DateStyle::medium, DateStyle::none);
        if (options.includeNotes && s.notes)
            r.notes = trimmedText(*s.notes);
        if (!points.empty()) {
            DrawnCoordinates drawn =
                drawnCoordinates(geometry, static_cast<std::size_t>(from), static_cast<std::size_t>(to), budget);
            r.coords = std::move(drawn.coords);
            r.lineStarts = std::move(drawn.lineStarts);
        }
        r.profile = profileSamples(points, 140, parts);
        r.color = routeStageColor(i);
        r.pois = poisOf(n);
        r.departure = departure;
        // The next stage departs from where this one arrived. An unknown arrival leaves the last
        // known name in place.
        if (!r.arrival.empty())
            departure = r.arrival;
        records.push_back(std::move(r));
    }
    return records;
}

Output renderRoutePage(const RoutePageRequest& request, SqliteActivityRepository& repository,
                       const PageSources& sources, const PageProgress& progress)
{
    const ActivitySummary& route = request.route;

    // 1. Track: fewer than two points is no track (never an index past its end).
    auto blob = repository.fetchTrackData(route.id);
    if (!blob || blob->empty())
        throw HTMLReportError(HTMLReportErrorKind::noTrackData);
    Track track;
    std::vector<std::size_t> partStarts;
    try {
        TrackPointCodec::PartedTrack parted = TrackPointCodec::decodeParted(*blob);
        track = std::move(parted.points);
        partStarts = std::move(parted.partStarts);
    } catch (const std::exception&) {
        // Unreadable data is reported like missing data, so callers have one case to handle.
        throw HTMLReportError(HTMLReportErrorKind::noTrackData);
    }
    // At least two points are needed to draw a line, and the record building below relies on a
    // track that is not empty.
    if (track.size() < 2)
        throw HTMLReportError(HTMLReportErrorKind::noTrackData);

    if (progress)
        progress("Étapes…", 0.2);

    // 2. Stages (a failed read is a route without stages) and waypoints.
    std::vector<Stage> stages;
    try {
        stages = repository.loadStages(route.id, track);
    } catch (const std::exception&) {
        stages.clear();
    }
    // Must come before the records, which number stages by position. Being stable, the sort leaves
    // stages of equal order as the store gave them.
    std::stable_sort(stages.begin(), stages.end(), [](const Stage& a, const Stage& b) { return a.order < b.order; });
    std::vector<RouteWaypoint> waypoints;
    if (auto data = repository.fetchRouteWaypointsData(route.id))
        waypoints = RouteWaypointCodec::decode(*data);

    const LeafletTileLayer tiles = leafletTileLayer(request.layer, request.config);
    const std::string accent = hexColor(MapTrackPalette::color(route.activityType));

    Output out;
    // Also puts the covers into `out.files`, under the paths that the page will name.
    auto records = routeStageRecords(route, track, stages, waypoints, request.options, out.files, partStarts);
    auto markers = routeMarkers(waypoints);

    std::optional<std::string> preview;
    // The preview is made only for a page with a public address. If no picture comes back, the
    // page is still written, without a preview.
    if (request.publicURL) {
        if (auto picture = renderOverviewImage(track, partStarts, route, request.layer, sources)) {
            out.files["images/apercu.png"] = *picture;
            preview = "images/apercu.png";
        }
    }

    if (progress)
        progress("Page web…", 0.6);
    // Written last because the document needs the cover paths and the preview path settled above.
    out.files["index.html"] = QByteArray::fromStdString(
        routePageHTML(route, records, markers, tiles, accent, preview, request.publicURL, request.config));
    return out;
}

} // namespace corvel::Pages
