#include "CorvelRender/Pages/RoutePage.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/RouteWaypointCodec.h"
#include "CorvelCore/Track/SlopeCategory.h"
#include "CorvelCore/Track/SlopeScale.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelMapKit/MapTrackPalette.h"
#include "CorvelRender/Pages/PageProfileData.h"
#include "CorvelRender/Pages/PageResources.h"

namespace corvel::Pages {

namespace {

// Whole numbers of the page data, toward zero; a non-finite value gives 0.
long long truncated(double v)
{
    return std::isfinite(v) ? static_cast<long long>(v) : 0;
}

long long rounded(double v)
{
    return std::isfinite(v) ? std::llround(v) : 0;
}

std::string gainText(double gain)
{
    return "+" + std::to_string(rounded(gain)) + " m";
}

std::string coordinateArray(const std::vector<std::pair<double, double>>& coords)
{
    std::string out = "[";
    out.reserve(coords.size() * 24 + 2);
    for (std::size_t i = 0; i < coords.size(); ++i) {
        if (i > 0)
            out += ',';
        fmt::format_to(std::back_inserter(out), "[{:.6f},{:.6f}]", coords[i].first, coords[i].second);
    }
    return out + "]";
}

template <class T, class F>
std::string joined(const std::vector<T>& items, F&& write, std::string_view separator = ",")
{
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += separator;
        out += write(items[i]);
    }
    return out;
}

std::string waypointName(const RouteWaypoint& w)
{
    return w.name.value_or(std::string());
}

// A stage in several lines also gives them, each a list of its points, for
// the maps to draw: the step between two is never drawn.
std::string linesLiteral(const RouteStageVM& s)
{
    if (s.lineStarts.empty())
        return {};
    std::string out = ",lines:[";
    std::size_t first = 0;
    for (std::size_t k = 0; k <= s.lineStarts.size(); ++k) {
        const std::size_t next = k < s.lineStarts.size() ? std::min(s.lineStarts[k], s.coords.size()) : s.coords.size();
        if (k > 0)
            out += ',';
        out += coordinateArray({s.coords.begin() + static_cast<std::ptrdiff_t>(first),
                                s.coords.begin() + static_cast<std::ptrdiff_t>(std::max(first, next))});
        first = std::max(first, next);
    }
    return out + "]";
}

std::string script(const std::string& body)
{
    return "<script>" + body + "</script>";
}

} // namespace

// ---- Shared with the raid site

std::vector<std::pair<double, double>> decimatedCoordinates(std::span<const TrackPoint> points, std::size_t maxCount)
{
    std::vector<std::pair<double, double>> out;
    const std::size_t c = points.size();
    if (c <= maxCount) {
        out.reserve(c);
        for (const auto& p : points)
            out.emplace_back(p.latitude, p.longitude);
        return out;
    }
    out.reserve(maxCount + 1);
    const double step = static_cast<double>(c) / static_cast<double>(maxCount);
    for (std::size_t i = 0; i < maxCount; ++i) {
        auto at = std::min(c - 1, static_cast<std::size_t>(static_cast<double>(i) * step));
        out.emplace_back(points[at].latitude, points[at].longitude);
    }
    out.emplace_back(points.back().latitude, points.back().longitude);
    return out;
}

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
    if (data.size() >= 4 && data[0] == 0x89 && data[1] == 0x50 && data[2] == 0x4E && data[3] == 0x47)
        return "png";
    return "jpg";
}

// ---- The records

std::size_t routeCoordinateBudget(std::size_t stageCount)
{
    return std::max<std::size_t>(1800 / std::max<std::size_t>(stageCount, 1), 200);
}

std::vector<RouteProfileSample> profileSamples(std::span<const TrackPoint> points, std::size_t maxCount,
                                               std::span<const std::size_t> partStarts)
{
    std::vector<RouteProfileSample> out;
    const ElevationProfile profile = ElevationProfileBuilder::build(Track(points.begin(), points.end()), partStarts);
    const std::size_t n = profile.size();
    if (n < 2)
        return out;
    auto take = [&](std::size_t i) {
        const auto& p = profile[i];
        out.push_back({p.distanceFromStart, p.altitude, p.latitude.value_or(0), p.longitude.value_or(0), p.slope});
    };
    const double step = (maxCount > 0 && n > maxCount) ? static_cast<double>(n) / static_cast<double>(maxCount) : 1.0;
    take(0);
    for (double at = step; static_cast<std::size_t>(at) < n; at += step)
        take(static_cast<std::size_t>(at));
    take(n - 1);
    return out;
}

std::string routeStageColor(std::size_t i)
{
    static constexpr const char* colors[] = {"#1E88E5", "#E53935", "#43A047", "#FB8C00"};
    return colors[i % 4];
}

std::map<int, std::vector<RouteStagePOI>> poisByStage(std::span<const RouteWaypoint> waypoints)
{
    std::map<int, std::vector<RouteStagePOI>> out;
    int stage = 1;
    for (std::size_t j = 0; j < waypoints.size(); ++j) {
        const auto& w = waypoints[j];
        const bool last = j + 1 == waypoints.size();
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
        out.push_back({w.latitude, w.longitude, std::move(kind), std::to_string(j + 1), waypointName(w)});
    }
    return out;
}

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
    const TrackGeometry geometry(track, std::vector<std::size_t>(partStarts.begin(), partStarts.end()));
    if (stages.empty()) {
        RouteStageVM r;
        r.index = 1;
        r.name = route.title;
        r.dateText = frenchDate(route.startDate, DateStyle::medium, DateStyle::none);
        r.distance = route.distance;
        r.gain = route.elevationGain;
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
    std::unordered_map<Uuid, const RouteWaypoint*> byId;
    for (const auto& w : waypoints)
        byId.emplace(w.id, &w);
    std::string departure = waypoints.empty() ? std::string() : waypointName(waypoints.front());
    const std::int64_t lastPoint = static_cast<std::int64_t>(track.size()) - 1;
    for (std::size_t i = 0; i < stages.size(); ++i) {
        const Stage& s = stages[i];
        const int n = static_cast<int>(i) + 1;
        RouteStageVM r;
        r.index = n;

        // The stored range limited to the track: no index can read outside it.
        std::span<const TrackPoint> points;
        std::vector<std::size_t> parts;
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
        if (r.arrival.empty() && i + 1 == stages.size() && !waypoints.empty())
            r.arrival = waypointName(waypoints.back());

        if (options.includePhotos && s.coverImageData && !s.coverImageData->empty()) {
            std::string path = "images/etape-" + std::to_string(n) + "." + imageExtension(*s.coverImageData);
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
        throw HTMLReportError(HTMLReportErrorKind::noTrackData);
    }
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
    std::stable_sort(stages.begin(), stages.end(), [](const Stage& a, const Stage& b) { return a.order < b.order; });
    std::vector<RouteWaypoint> waypoints;
    if (auto data = repository.fetchRouteWaypointsData(route.id))
        waypoints = RouteWaypointCodec::decode(*data);

    const LeafletTileLayer tiles = leafletTileLayer(request.layer, request.config);
    const std::string accent = hexColor(MapTrackPalette::color(route.activityType));

    Output out;
    auto records = routeStageRecords(route, track, stages, waypoints, request.options, out.files, partStarts);
    auto markers = routeMarkers(waypoints);

    std::optional<std::string> preview;
    if (request.publicURL) {
        if (auto picture = renderOverviewImage(track, partStarts, route, request.layer, sources)) {
            out.files["images/apercu.png"] = *picture;
            preview = "images/apercu.png";
        }
    }

    if (progress)
        progress("Page web…", 0.6);
    out.files["index.html"] = QByteArray::fromStdString(
        routePageHTML(route, records, markers, tiles, accent, preview, request.publicURL, request.config));
    return out;
}

// ---- The document

std::string dateRangeText(const std::string& fallback, const std::vector<std::string>& dates)
{
    std::vector<std::string> set;
    for (const auto& d : dates)
        if (!d.empty())
            set.push_back(d);
    if (set.empty())
        return fallback;
    if (set.size() == 1)
        return set.front();
    return set.front() + " → " + set.back();
}

std::string stageRowHTML(const RouteStageVM& stage)
{
    const auto shortText = [](const std::string& text) { return userText(shortenedText(text, shortTitleCharacters)); };
    std::string title = !stage.departure.empty() && !stage.arrival.empty()
                            ? shortText(stage.departure) + " → " + shortText(stage.arrival)
                            : shortText(stage.name);
    std::string meta;
    for (const std::string& part : {stage.dateText, formatDistance(stage.distance), gainText(stage.gain)}) {
        if (part.empty())
            continue;
        if (!meta.empty())
            meta += " · ";
        meta += part;
    }
    return fmt::format(R"(<button type="button" class="st-row" data-stage="{0}"><span class="st-badge" style="background:{1};color:{4}">J{0}</span>)"
                       R"(<span class="st-info"><span class="st-title">{2}</span><span class="st-meta">{3}</span></span>)"
                       R"(<span class="st-chev" aria-hidden="true">›</span></button>)",
                       stage.index, stage.color, title, escapeHTML(meta), textColorOn(stage.color));
}

std::string slopeColorText(double slope)
{
    // The map track's slope table, as the activity page's track colours.
    static const SlopeScale scale = SlopeScale::standard();
    return hexColor(colorComponents(scale.category(slope)));
}

std::string stagePOILiteral(const RouteStagePOI& poi)
{
    return fmt::format("{{name:{},lat:{:.6f},lon:{:.6f}}}", jsString(poi.name), poi.lat, poi.lon);
}

std::string profileSampleLiteral(const RouteProfileSample& s)
{
    return fmt::format("[{},{},{:.5f},{:.5f}]", truncated(s.d), truncated(s.e), s.lat, s.lon);
}

std::string stageLiteral(const RouteStageVM& s)
{
    std::string out = "{i:" + std::to_string(s.index);
    // Names are labels here (the map's, a stage's heading): closed, and shortened.
    const auto label = [](const std::string& text) {
        return jsString(closedDirections(shortenedText(text, shortTitleCharacters)));
    };
    out += ",name:" + label(s.name);
    out += ",dep:" + label(s.departure);
    out += ",arr:" + label(s.arrival);
    out += ",date:" + jsString(s.dateText);
    out += ",dist:" + jsString(formatDistance(s.distance));
    out += ",gain:" + jsString(gainText(s.gain));
    out += ",color:" + jsString(s.color);
    out += ",ink:" + jsString(textColorOn(s.color));
    out += ",notes:" + jsString(s.notes);
    out += ",coords:" + coordinateArray(s.coords) + linesLiteral(s);
    out += ",pois:[" + joined(s.pois, stagePOILiteral) + "]";
    out += ",prof:[" + joined(s.profile, profileSampleLiteral) + "]";
    out += ",cols:[" + joined(s.profile, [](const RouteProfileSample& p) { return jsString(slopeColorText(p.slope)); }) + "]";
    out += ",cover:" + (s.coverRef ? jsString(*s.coverRef) : std::string("null"));
    return out + "}";
}

std::string stageGroupLiteral(const RouteStageVM& s)
{
    return "{color:" + jsString(s.color) + ",ink:" + jsString(textColorOn(s.color)) + ",coords:" + coordinateArray(s.coords)
        + linesLiteral(s) + "}";
}

std::string markerLiteral(const RouteMarkerVM& m)
{
    return fmt::format("{{lat:{:.6f},lon:{:.6f},kind:{},label:{},name:{}}}", m.lat, m.lon, jsString(m.kind),
                       jsString(m.label), jsString(m.name));
}

std::string tabIconSVG(std::string_view tab)
{
    std::string shapes;
    if (tab == "carte")
        shapes = R"(<path d="M9 4 3.5 6v14L9 18l6 2 5.5-2V4L15 6 9 4Z"/><path d="M9 4v14M15 6v14"/>)";
    else if (tab == "etapes")
        shapes = R"(<path d="M8.5 6h11M8.5 12h11M8.5 18h11" stroke-linecap="round"/>)"
                 R"(<circle cx="4.3" cy="6" r="1.15" fill="currentColor" stroke="none"/>)"
                 R"(<circle cx="4.3" cy="12" r="1.15" fill="currentColor" stroke="none"/>)"
                 R"(<circle cx="4.3" cy="18" r="1.15" fill="currentColor" stroke="none"/>)";
    else if (tab == "profil")
        shapes = R"(<path d="M3.5 4v15a1 1 0 0 0 1 1H20" stroke-linecap="round"/>)"
                 R"(<path d="M7 14.5l3.2-4 3 2 4.3-6.2" stroke-linecap="round" stroke-linejoin="round"/>)";
    else
        shapes = R"(<circle cx="12" cy="12" r="8.4"/><path d="M12 11v5" stroke-linecap="round"/>)"
                 R"(<circle cx="12" cy="7.6" r="1.05" fill="currentColor" stroke="none"/>)";
    return R"(<svg class="ti-ic" aria-hidden="true" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.7">)" + shapes +
           "</svg>";
}

std::map<std::string, std::string> tileLayerValues(const LeafletTileLayer& tiles)
{
    return {{"TILE_URL", jsString(tiles.urlTemplate)},
            {"TILE_MAXZOOM", std::to_string(tiles.maxZoom)},
            {"TILE_ATTRIBUTION", jsString(tiles.attribution)},
            {"FULLSCREEN", PageResources::text("map-fullscreen.js")}};
}

std::string routeMapScript(const std::vector<RouteStageVM>& stages, const std::vector<RouteMarkerVM>& markers,
                           const LeafletTileLayer& tiles)
{
    auto values = tileLayerValues(tiles);
    values["GROUPS"] = joined(stages, stageGroupLiteral);
    values["MARKERS"] = joined(markers, markerLiteral);
    return script(PageResources::filled(PageResources::text("route-map.js"), values));
}

std::string stageDetailScript(const LeafletTileLayer& tiles)
{
    return script(PageResources::filled(PageResources::text("route-stage.js"), tileLayerValues(tiles)));
}

std::string routeProfileScript(const LeafletTileLayer& tiles)
{
    return script(PageResources::filled(PageResources::text("route-profile.js"), tileLayerValues(tiles)));
}

std::string routeTabScript()
{
    return script(PageResources::text("route-tabs.js"));
}

std::string routePageHTML(const ActivitySummary& route, const std::vector<RouteStageVM>& stages,
                          const std::vector<RouteMarkerVM>& markers, const LeafletTileLayer& tiles,
                          const std::string& accent, const std::optional<std::string>& previewPicture,
                          const std::optional<std::string>& publicURL, const PageConfiguration& config)
{
    const std::string distance = formatDistance(route.distance);
    const std::string gain = std::to_string(rounded(route.elevationGain)) + " m";
    std::vector<std::string> dateTexts;
    for (const auto& s : stages)
        dateTexts.push_back(s.dateText);
    const std::string dates =
        dateRangeText(frenchDate(route.startDate, DateStyle::medium, DateStyle::none), dateTexts);
    std::string subtitle = distance + " · +" + gain + " · " + std::to_string(stages.size()) + " étape" +
                           (stages.size() >= 2 ? "s" : "");
    if (!dates.empty())
        subtitle += " · " + dates;
    const std::string profileSubtitle = distance + " · +" + gain;
    const std::string title = escapeHTML(documentTitleText(shortenedText(route.title, shortTitleCharacters)));

    std::string rows, chips, legend, gallery;
    for (const auto& s : stages) {
        rows += stageRowHTML(s);
        // A chip's name begins with the "J1" it shows.
        chips += fmt::format(R"(<button type="button" class="ed-chip" data-go="{0}" aria-label="J{0} · Étape {0}">J{0}</button>)", s.index);
        legend += fmt::format(R"(<span class="li"><i style="background:{}"></i>J{}</span>)", s.color, s.index);
        if (s.coverRef)
            gallery += fmt::format(R"(<button type="button" class="gthumb" data-go="{0}" aria-label="Étape {0}"><img src="{1}" alt="" loading="lazy"></button>)", s.index,
                                   escapeHTML(*s.coverRef));
    }
    if (!gallery.empty())
        gallery = R"(<section class="section gallery-sec"><h2>Photos</h2><div class="gallery">)" + gallery +
                  "</div></section>";
    const std::string cards = statCardHTML("📏", "Distance", distance) + statCardHTML("⬆️", "Dénivelé +", gain) +
                              statCardHTML("📍", "Étapes", std::to_string(stages.size())) +
                              statCardHTML("📅", "Dates", dates.empty() ? std::string("—") : dates);

    std::string out;
    out.reserve(64 * 1024);
    out += "<!DOCTYPE html>\n<html lang=\"fr\">\n<head>\n<meta charset=\"utf-8\">\n";
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1, viewport-fit=cover\">\n";
    out += "<title>" + title + "</title>\n";
    out += metaTagsHTML(shortenedText(route.title, shortTitleCharacters), subtitle, previewPicture, publicURL);
    out += "\n" + leafletStyleTag(config.leafletBase);
    out += leafletScriptTag(config.leafletBase);
    out += leafletInFrenchScript();
    out += "<style>\n" + pageStyleSheet(accent) + PageResources::text("route-page.css") + PageResources::text("print.css") + "</style>\n";
    out += "</head>\n<body>\n<div class=\"route-app\"><main class=\"tab-views\">";
    out += "<section class=\"tabview active\" id=\"tab-carte\"><div id=\"map\" class=\"route-map\"></div>"
           "<div class=\"map-banner\"><h1 class=\"mb-title\" dir=\"auto\">" + userText(shortenedText(route.title, shortTitleCharacters)) + "</h1><span>" + escapeHTML(subtitle) +
           "</span></div></section>\n";
    out += "<section class=\"tabview\" id=\"tab-etapes\"><div id=\"etapes-list\"><header class=\"tv-head\"><h2>Étapes</h2>"
           "</header><div class=\"st-list\">" + rows + "</div></div>";
    out += "<div id=\"etape-detail\" hidden><header class=\"ed-head\"><button type=\"button\" class=\"ed-back\">‹ Étapes</button>"
           "<div class=\"ed-chips\">" + chips + "</div></header><div id=\"stage-map\" class=\"ed-map\"></div>"
           "<div class=\"ed-body\"><h2 id=\"ed-title\" tabindex=\"-1\"></h2><p id=\"ed-meta\"></p><div id=\"ed-profile\" class=\"prof\"></div>"
           "<img id=\"ed-cover\" class=\"ed-cover\" hidden alt=\"\"><div id=\"ed-pois\"></div>"
           "<p id=\"ed-notes\" class=\"notes\"></p></div><div class=\"ed-nav\"><button type=\"button\" id=\"ed-prev\" class=\"ed-navbtn\"></button>"
           "<button type=\"button\" id=\"ed-next\" class=\"ed-navbtn\"></button></div></div></section>\n";
    out += "<section class=\"tabview\" id=\"tab-profil\"><header class=\"tv-head\"><h2>Profil</h2><p class=\"tv-sub\">" +
           escapeHTML(profileSubtitle) + "</p></header><div id=\"profil-map\" class=\"profil-map\"></div>"
           "<div id=\"global-profile\" class=\"prof prof-global\"></div><div class=\"prof-legend\">" + legend +
           "</div></section>\n";
    out += "<section class=\"tabview\" id=\"tab-infos\"><header class=\"tv-head\"><h2 dir=\"auto\"" +
           std::string(isLongTitle(route.title) ? " class=\"long\"" : "") + ">" + userText(route.title) +
           "</h2><p class=\"tv-sub\">" + escapeHTML(subtitle) + "</p></header><section class=\"metrics\">" + cards +
           "</section>" + gallery + "</section>\n";
    out += "</main><nav class=\"tabbar\" aria-label=\"Sections\">";
    const std::pair<const char*, const char*> tabs[] = {
        {"carte", "Carte"}, {"etapes", "Étapes"}, {"profil", "Profil"}, {"infos", "Infos"}};
    for (const auto& [key, label] : tabs)
        out += fmt::format(R"(<button type="button" class="tabitem{}" data-tab="{}"{}>{}<span class="ti-l">{}</span></button>)",
                           std::string_view(key) == "carte" ? " active" : "", key,
                           std::string_view(key) == "carte" ? R"( aria-current="page")" : "", tabIconSVG(key), label);
    out += "</nav></div>\n";
    out += "<script>window.__stages=[" + joined(stages, stageLiteral) + "];</script>\n";
    out += routeMapScript(stages, markers, tiles) + "\n" + stageDetailScript(tiles) + "\n" + routeProfileScript(tiles) +
           "\n" + routeTabScript() + "\n" + script(PageResources::text("route-print.js")) + "\n" +
           script(PageResources::text("print-maps.js")) + "\n" + mapUnavailableScript() + "</body>\n</html>\n";
    return withContentSecurityPolicy(std::move(out), config, tiles);
}

} // namespace corvel::Pages
