#include "CorvelRender/Pages/ActivityPageRenderer.h"
#include "CorvelRender/Pages/ActivityPageRenderer+Media.h"

#include <cmath>
#include <functional>
#include <future>

#include <QBuffer>
#include <QCoreApplication>
#include <QThread>

#include <nlohmann/json.hpp>

#include "CorvelCore/Routing/GeodesicDistance.h"
#include "CorvelCore/Store/RecordedTimes.h"
#include "CorvelCore/Store/StoredOuting.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/MediaPlacements.h"
#include "CorvelCore/Track/MediaTrackResolver.h"
#include "CorvelMapKit/MapTrackPalette.h"
#include "CorvelMapKit/View/MapImageExporter.h"
#include "CorvelRender/Pages/ChartImages.h"
#include "CorvelRender/Pages/PageProfileData.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel::Pages {

using pagemedia::clearUpperVectorState;
using pagemedia::MediaReads;
using pagemedia::mediaItems;

namespace {

MapImageExporter::DocumentMap mapPictureOf(const TrackGeometry& geometry, const ActivitySummary& activity,
                                           MapLayer layer, const PageSources& sources, int pixelSize)
{
    auto region = Pages::drawnRegion(geometry);
    if (!region || !sources.mapPicture)
        return std::nullopt;
    try {
        return sources.mapPicture(layer, widenedRegion(*region), trackOverlay(geometry, activity), pixelSize,
                                  MapTrackPalette::color(activity.activityType));
    } catch (const std::exception&) {
        // A map picture that cannot be made is left out.
        return std::nullopt;
    }
}

/// The page's map picture; when its tiles could not be had, the track on a
/// plain background, said by `plain`; else the tiles it lacks, said too.
struct MapPicture {
    MapImageExporter::DocumentMap map;
    bool plain = false;
};

MapPicture pageMapPicture(const TrackGeometry& geometry, const ActivitySummary& activity, MapLayer layer,
                          const PageSources& sources, int pixelSize)
{
    MapPicture picture{mapPictureOf(geometry, activity, layer, sources, pixelSize), false};
    if (picture.map.png || !sources.mapPicture)
        return picture;
    if (const auto region = Pages::drawnRegion(geometry)) {
        picture.map = MapImageExporter::plainImage(layer, widenedRegion(*region), {trackOverlay(geometry, activity)},
                                                   pixelSize, MapTrackPalette::color(activity.activityType));
        picture.plain = picture.map.png.has_value();
    }
    return picture;
}

// The chart pictures drawn side by side on the pool. They read the caller's
// charts, so none outlives the build: whatever ends it, it waits for all.
class ChartPictures {
public:
    ChartPictures() = default;
    ChartPictures(const ChartPictures&) = delete;
    ChartPictures& operator=(const ChartPictures&) = delete;
    ~ChartPictures()
    {
        for (auto& [slot, drawing] : drawings_)
            drawing.waitForFinished();
    }

    void draw(std::optional<QByteArray>& slot, std::function<std::optional<QByteArray>()> make)
    {
        drawings_.emplace_back(&slot, offMainThread(std::move(make)));
    }
    /// Each picture into its slot; the first drawing's failure is thrown.
    void take()
    {
        for (auto& [slot, drawing] : drawings_)
            *slot = drawing.result().valueOrThrow();
    }

private:
    std::vector<std::pair<std::optional<QByteArray>*, QFuture<Outcome<std::optional<QByteArray>>>>> drawings_;
};

} // namespace

TrackOverlayInput trackOverlay(const TrackGeometry& geometry, const ActivitySummary& activity)
{
    return TrackOverlayInput::fromGeometry(geometry, activity.id, activity.activityType, TrackColorMode::uniform);
}

MapRect widenedRegion(MapRect r, double aspect)
{
    if (!(r.width > 0) || !(r.height > 0) || !(aspect > 0))
        return r;
    if (r.width / r.height < aspect) {
        double w = aspect * r.height;
        r.x -= (w - r.width) / 2;
        r.width = w;
    } else {
        double h = r.width / aspect;
        r.y -= (h - r.height) / 2;
        r.height = h;
    }
    return r;
}

std::optional<QByteArray> renderOverviewImage(const std::vector<TrackPoint>& points, std::span<const std::size_t> partStarts,
                                              const ActivitySummary& activity, MapLayer layer, const PageSources& sources)
{
    return mapPictureOf(TrackGeometry(points, std::vector<std::size_t>(partStarts.begin(), partStarts.end())), activity,
                        layer, sources, 1600)
        .png;
}

std::optional<QByteArray> jpegData(const QImage& image, double quality)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", static_cast<int>(std::lround(quality * 100))) || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

std::optional<double> altitudeAtDistance(const ElevationProfile& profile, double distance)
{
    if (profile.empty())
        return std::nullopt;
    for (std::size_t i = 0; i < profile.size(); ++i) {
        if (profile[i].distanceFromStart >= distance) {
            if (i == 0)
                return profile[0].altitude;
            const auto& a = profile[i - 1];
            const auto& b = profile[i];
            double span = b.distanceFromStart - a.distanceFromStart;
            double f = span == 0 ? 0 : (distance - a.distanceFromStart) / span;
            return a.altitude + (b.altitude - a.altitude) * f;
        }
    }
    return profile.back().altitude;
}

std::vector<LegendItem> slopeLegend(const ChartColorScale& scale, const SlopeScale& slopes)
{
    std::vector<LegendItem> out;
    if (scale.empty())
        return out;
    for (auto c : slopes.categories())
        out.push_back({slopes.label(c), hexColor(ChartColors::slope(c))});
    return out;
}

std::string pointsOfInterestJson(const std::vector<TrackPOI>& points, const std::vector<TrackPoint>& track,
                                 const ElevationProfile& altitudes, const std::vector<PhotoItem>& items)
{
    if (points.empty())
        return "[]";
    return pointsOfInterestJson(points, MediaTrackResolver(track), altitudes, items);
}

std::string pointsOfInterestJson(const std::vector<TrackPOI>& points, const MediaTrackResolver& resolver,
                                 const ElevationProfile& altitudes, const std::vector<PhotoItem>& items)
{
    if (points.empty())
        return "[]";
    try {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& poi : points) {
            auto at = resolver.coordinate(poi.posMeters);
            bool below = false;
            for (const auto& item : items)
                if (item.lat && item.lon
                    && geodesicDistance(Coordinate{at.latitude, at.longitude}, Coordinate{*item.lat, *item.lon}) < 150)
                    below = true;
            nlohmann::json o;
            o["name"] = poi.name;
            o["kind"] = rawValue(poi.kind);
            o["lat"] = at.latitude;
            o["lon"] = at.longitude;
            o["below"] = below;
            if (auto alt = altitudeAtDistance(altitudes, poi.posMeters); alt && std::isfinite(*alt))
                o["alt"] = std::llround(*alt);
            array.push_back(std::move(o));
        }
        std::string text = array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        // The text goes inside a script element: no "</script>" may appear;
        // U+2028 and U+2029, raw, end a string literal for engines before
        // 2019, which would then reject the whole script.
        std::string safe;
        safe.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '<') {
                safe += "\\u003c";
            } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80'
                       && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
                safe += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
                i += 2;
            } else {
                safe += c;
            }
        }
        return safe;
    } catch (const std::exception&) {
        return "[]";
    }
}

PageFigures pageFigures(const ActivitySummary& activity, const PhaseDurations&)
{
    // The stored figures, those of the pause settings, as every screen shows them.
    return {activity.distance, activity.elevationGain, activity.elevationLoss, activity.duration,
            activity.movingDuration, Pages::pauseBeside(activity.duration, activity.movingDuration)};
}

namespace {

// The profiles over the track's breaks and, when known, its distances: each found once.
PageProfiles profilesAlong(const Track& points, std::span<const std::size_t> breaks, std::span<const double> distances,
                           const PauseRule& pauses)
{
    PageProfiles out;
    out.altitudes = ElevationProfileBuilder::buildAlong(points, breaks, distances);
    if (out.altitudes.empty())
        out.everyPoint = ElevationProfileBuilder::buildAllPointsAlong(
            points, distances.size() == points.size() ? std::vector<double>(distances.begin(), distances.end())
                                                      : ElevationProfileBuilder::distancesAcross(points, breaks));
    const ElevationProfile& phases = out.phases();
    out.profileParts = ElevationProfileBuilder::profilePartStartsAt(points, breaks, out.altitudes.empty());
    out.pauseMask =
        ElevationProfileBuilder::pauseMask(phases, pauses.thresholdSeconds(), pauses.radiusMeters, out.profileParts);
    out.phase = ElevationProfileBuilder::phaseDurations(phases, out.pauseMask, 1.0, out.profileParts);
    return out;
}

} // namespace

PageProfiles pageProfiles(const Track& points, std::span<const std::size_t> partStarts, const PauseRule& pauses)
{
    return profilesAlong(points, ElevationProfileBuilder::partBreaks(points, partStarts), {}, pauses);
}

PageProfiles pageProfiles(const TrackGeometry& geometry, const PauseRule& pauses)
{
    return profilesAlong(geometry.points(), geometry.breaks(), geometry.distances(), pauses);
}

PageFigures pageFigures(const ActivitySummary& activity, const Track&, const PauseRule&, std::span<const std::size_t>)
{
    return pageFigures(activity, PhaseDurations{});
}

Output renderActivityPage(const ActivityPageRequest& request, SqliteActivityRepository& repository,
                          const PageSources& sources)
{
    const ActivitySummary& activity = request.activity;
    const WebExportOptions& options = request.options;
    const bool interactiveMap = options.map == WebExportOptions::MapRendering::interactive;

    // 1. What the store holds of the activity; the photos and videos are read while the rest is built.
    StoredOuting stored = StoredOuting::read(repository, activity.id);
    if (!stored.track)
        throw HTMLReportError(HTMLReportErrorKind::noTrackData);
    MediaReads reads(request, sources);
    clearUpperVectorState();
    // The breaks and distances found once, for the map, the profiles and the places alike.
    const TrackGeometry geometry(std::move(*stored.track), stored.partStarts);
    const std::vector<TrackPoint>& points = geometry.points();
    // The map picture, the longest wait (its tiles), is drawn while the rest
    // of the page is built; the future waits for it whatever ends the build.
    // A build on the application's own thread draws it in place: the
    // picture's wait runs that thread's loop, which a thread of its own
    // would need.
    std::future<MapPicture> mapDrawing;
    const QCoreApplication* app = QCoreApplication::instance();
    const bool onAppThread = app && QThread::currentThread() == app->thread();
    if (!interactiveMap)
        mapDrawing = std::async(onAppThread ? std::launch::deferred : std::launch::async,
                                [&geometry, &activity, &request, &sources] {
                                    return pageMapPicture(geometry, activity, request.layer, sources, 2000);
                                });

    // 2. Profiles, the pauses found once for every figure and chart.
    const PageProfiles profiles = pageProfiles(geometry, request.pauses);
    const ElevationProfile& altitudes = profiles.altitudes;
    const ElevationProfile& phases = profiles.phases();
    const SlopeScale slopes = slopeScale(activity.activityType);
    // The charts' samples are for their pictures; the interactive profile has its own data.
    const bool chartPictures = options.profile != WebExportOptions::ProfileRendering::interactive;
    Pages::DistanceSamples distance;
    PDFTimeProfile time;
    if (chartPictures) {
        distance = Pages::distanceSamples(altitudes, slopes);
        // Drawn over the altitude profile, which is `phases` whenever it has points.
        time = Pages::timeProfileFromMask(altitudes, profiles.chartMask(), profiles.profileParts);
    }
    const PhaseDurations& phase = profiles.phase;

    // 3. Points of interest.
    const std::vector<TrackPOI>& pois = stored.pois;
    std::optional<MediaTrackResolver> resolver;
    // A photo's time places it by when the rider was at each point (a reversed copy's own times are mirrored).
    if (!reads.empty())
        resolver.emplace(RecordedTimes::ofCopy(repository, activity.id, points), stored.partStarts);
    else if (interactiveMap && !pois.empty())
        resolver.emplace(geometry);

    // 4. The thinned track of the interactive map (the map picture is waited
    // for last, once the charts and the photos are made).
    std::optional<QByteArray> mapImage;
    std::optional<QByteArray> overview;
    clearUpperVectorState();
    // The geometry's lines, thinned: no step between two parts, no stray point.
    std::vector<TrackPoint> reduced;
    std::vector<std::size_t> reducedParts;
    if (interactiveMap && !points.empty()) {
        DrawnIndexes drawn = drawnIndexes(geometry, 0, points.size() - 1, 2000);
        for (const std::size_t i : drawn.points)
            reduced.push_back(points[i]);
        reducedParts = std::move(drawn.lineStarts);
    }
    TrackColors colors;
    if (!reduced.empty())
        colors = trackColors(reduced, activity.activityType, reducedParts);

    PageDocumentInput doc;
    doc.activity = activity;
    doc.options = options;
    doc.layer = request.layer;
    doc.isRoute = request.isRoute;
    doc.publicURL = request.publicURL;
    doc.hasHeartRate = !time.hr.empty();
    // The phases share the stored moving time out: they add up to it.
    const PhaseDurations shown = ElevationProfileBuilder::phasesOfFigures(phase, activity.movingDuration, activity.duration);
    doc.ascentTime = shown.ascent;
    doc.descentTime = shown.descent;
    doc.flatTime = shown.flat;
    const PageFigures figures = pageFigures(activity, phase);
    doc.movingTime = figures.movingTime;
    doc.pauseTime = figures.pauseTime;
    doc.slopeLegend = slopeLegend(distance.scale, slopes);
    if (!chartPictures) {
        doc.profileData = profileDataFromPauses(phases, activity, !altitudes.empty(),
                                                ElevationProfileBuilder::pauseIntervals(phases, profiles.chartMask()),
                                                ElevationProfileBuilder::partGaps(phases, profiles.profileParts));
    } else {
        // Eight pictures, each drawn and encoded on the pool beside the others.
        ChartPictures pictures;
        const HTMLDistanceChart distanceChart{std::move(distance.samples), distance.scale};
        const bool timed = time.available;
        const HTMLTimeChart timeChart{std::move(time)};
        if (!distanceChart.samples.empty()) {
            pictures.draw(doc.assets.distanceChartImage, [&] { return renderDistanceChartImage(distanceChart); });
            pictures.draw(doc.assets.narrowDistanceChartImage,
                          [&] { return renderNarrowChartImage(distanceChart.content()); });
            pictures.draw(doc.assets.darkDistanceChartImage,
                          [&] { return renderDistanceChartImage(distanceChart, chartFrame, ChartScheme::dark); });
            pictures.draw(doc.assets.darkNarrowDistanceChartImage,
                          [&] { return renderNarrowChartImage(distanceChart.content(), ChartScheme::dark); });
        }
        if (timed) {
            pictures.draw(doc.assets.timeChartImage, [&] { return renderTimeChartImage(timeChart); });
            pictures.draw(doc.assets.narrowTimeChartImage, [&] { return renderNarrowChartImage(timeChart.content()); });
            pictures.draw(doc.assets.darkTimeChartImage,
                          [&] { return renderTimeChartImage(timeChart, chartFrame, ChartScheme::dark); });
            pictures.draw(doc.assets.darkNarrowTimeChartImage,
                          [&] { return renderNarrowChartImage(timeChart.content(), ChartScheme::dark); });
        }
        pictures.take();
    }
    for (const auto& p : reduced)
        doc.mapCoordinates.emplace_back(p.latitude, p.longitude);
    doc.mapPartStarts = std::move(reducedParts);
    doc.speedColors = std::move(colors.speed);
    doc.slopeColors = std::move(colors.slope);

    // 5. Photos and videos, as their reads end, in the request's order.
    if (resolver)
        doc.assets.photos = mediaItems(request, stored.media, *resolver, reads);
    if (interactiveMap && resolver)
        doc.pointsOfInterest = pointsOfInterestJson(pois, *resolver, altitudes, doc.assets.photos);

    // 6. Map picture, or the overview picture when there is none.
    if (mapDrawing.valid()) {
        MapPicture picture = mapDrawing.get();
        mapImage = std::move(picture.map.png);
        doc.plainMap = picture.plain;
        doc.mapGaps = {picture.map.missingTiles, picture.map.requestedTiles};
    }
    if (!mapImage && request.publicURL)
        overview = renderOverviewImage(points, stored.partStarts, activity, request.layer, sources);
    doc.assets.mapImage = mapImage;
    if (mapImage)
        doc.previewPicture = "images/carte.png";
    else if (overview)
        doc.previewPicture = "images/apercu.png";

    // 7. Files.
    Output out;
    out.figures = figures;
    out.plainMap = doc.plainMap;
    out.mapGaps = doc.mapGaps;
    out.files["index.html"] = QByteArray::fromStdString(activityPageHTML(doc, request.config));
    if (mapImage)
        out.files["images/carte.png"] = *mapImage;
    if (overview)
        out.files["images/apercu.png"] = *overview;
    if (doc.assets.distanceChartImage)
        out.files["images/profil-distance.png"] = *doc.assets.distanceChartImage;
    if (doc.assets.timeChartImage)
        out.files["images/profil-temps.png"] = *doc.assets.timeChartImage;
    if (doc.assets.narrowDistanceChartImage)
        out.files["images/profil-distance-etroit.png"] = *doc.assets.narrowDistanceChartImage;
    if (doc.assets.narrowTimeChartImage)
        out.files["images/profil-temps-etroit.png"] = *doc.assets.narrowTimeChartImage;
    for (const auto& [name, picture] : {std::pair{"profil-distance-sombre", &doc.assets.darkDistanceChartImage},
                                        {"profil-distance-etroit-sombre", &doc.assets.darkNarrowDistanceChartImage},
                                        {"profil-temps-sombre", &doc.assets.darkTimeChartImage},
                                        {"profil-temps-etroit-sombre", &doc.assets.darkNarrowTimeChartImage}})
        if (*picture)
            out.files[std::string("images/") + name + ".png"] = **picture;
    for (std::size_t i = 0; i < doc.assets.photos.size(); ++i) {
        const auto& item = doc.assets.photos[i];
        std::size_t n = i + 1;
        if (item.isVideo) {
            out.files["images/video-" + std::to_string(n) + ".mp4"] = item.data;
            if (item.poster)
                out.files["images/poster-" + std::to_string(n) + ".jpg"] = *item.poster;
        } else {
            out.files["images/photo-" + std::to_string(n) + ".jpg"] = item.data;
        }
    }
    return out;
}

} // namespace corvel::Pages
