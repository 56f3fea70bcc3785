#include "video/Film/FilmPreparation.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include <QPainter>

#include "CorvelCore/Track/MediaTrackResolver.h"
#include "CorvelCore/Track/TrackGeometry.h"
#include "CorvelCharts/ChartRenderer.h"
#include "CorvelMapKit/MapLayer.h"
#include "CorvelMapKit/View/TrackPolylines.h"
#include "video/Film/FilmDrawing.h"

namespace corvel::Film {

QPointF FilmProjection::operator()(const Coordinate& c) const noexcept
{
    const QPointF p = WebMercator::mapPoint(c);
    return {(p.x() - x0) / mapWidth * width, (p.y() - y0) / mapHeight * height};
}

MapRect fittingMapRect(const std::vector<Coordinate>& coordinates)
{
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    for (const Coordinate& c : coordinates) {
        const QPointF p = WebMercator::mapPoint(c);
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    if (coordinates.empty())
        return {};
    const double w = maxX - minX, h = maxY - minY;
    const double dx = 1 + 0.12 * w, dy = 1 + 0.12 * h;
    return {minX - dx, minY - dy, w + 2 * dx, h + 2 * dy};
}

MapRect frameMapRect(const MapRect& track, const LayoutZone& trace, int width, int height)
{
    const double aspect = static_cast<double>(width) / height;
    const double zw = std::max(trace.w, 0.05), zh = std::max(trace.h, 0.05);
    const double hm = std::max(track.width / (zw * aspect), track.height / zh);
    const double wm = aspect * hm;
    const double cx = track.x + track.width / 2, cy = track.y + track.height / 2;
    return {cx - (trace.x + trace.w / 2) * wm, cy - (trace.y + trace.h / 2) * hm, wm, hm};
}

namespace {

std::pair<double, double> bounds(const Series& values)
{
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    int count = 0;
    for (const auto& v : values) {
        if (v) {
            lo = std::min(lo, *v);
            hi = std::max(hi, *v);
            ++count;
        }
    }
    if (count == 0)
        return {0, 1};
    return {lo, hi};
}

// The points where each pause begins and ends: the first timed at or after
// its start, and at or after its end; as many as there are pauses before
// the first that ends past the last point.
std::vector<std::pair<std::size_t, std::size_t>> stopsAlong(const Track& points, std::span<const PauseInterval> pauses)
{
    std::vector<std::pair<std::size_t, std::size_t>> stops;
    std::size_t i = 0;
    for (const PauseInterval& pause : pauses) {
        while (i < points.size() && !(points[i].timestamp && *points[i].timestamp >= pause.start))
            ++i;
        std::size_t e = i;
        while (e < points.size() && !(points[e].timestamp && *points[e].timestamp >= pause.end))
            ++e;
        if (e >= points.size())
            break;
        stops.emplace_back(i, e);
    }
    return stops;
}

// A step slower than walking is no motion, as in the activity's figures.
constexpr double slowestMotion = 0.5; // m/s

struct RiddenSeries {
    std::vector<double> metres;
    std::vector<double> seconds;
};

// From the start to each point, the metres ridden and the seconds they took as
// the figures count the moving time: timed steps on one drawn line, faster
// than walking, outside the pauses; a fix held over several steps is measured
// from its first point to the next that moved (the device repeated it while
// the rider went on). A stop under the pause threshold, or one step across
// the minutes the recorder slept, adds no time, so no speed averages it in.
RiddenSeries riddenAlong(const Track& points, std::span<const double> ground, const TrackGeometry& geometry,
                         std::span<const PauseInterval> pauses)
{
    const std::size_t n = points.size();
    RiddenSeries out{std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
    const auto sameFix = [&](std::size_t a, std::size_t b) {
        return points[a].latitude == points[b].latitude && points[a].longitude == points[b].longitude;
    };
    auto pause = pauses.begin();
    std::size_t k = 0;
    while (k + 1 < n) {
        std::size_t end = k + 1;
        while (end + 1 < n && sameFix(k, end) && geometry.lineOf(end) == geometry.lineOf(k))
            ++end;
        double metres = 0, seconds = 0;
        const auto& a = points[k].timestamp;
        const auto& b = points[end].timestamp;
        if (a && b && geometry.drawn(k) && geometry.lineOf(k) == geometry.lineOf(end)) {
            while (pause != pauses.end() && pause->end <= *a)
                ++pause;
            const bool paused = pause != pauses.end() && pause->start <= *a && *b <= pause->end;
            const double dt = secondsBetween(*a, *b);
            const double dm = ground[end] - ground[k];
            if (!paused && dt > 0 && dm / dt > slowestMotion) {
                metres = dm;
                seconds = dt;
            }
        }
        for (std::size_t i = k + 1; i <= end; ++i) {
            out.metres[i] = out.metres[k];
            out.seconds[i] = out.seconds[k];
        }
        out.metres[end] += metres;
        out.seconds[end] += seconds;
        k = end;
    }
    return out;
}

int presentCount(const Series& values)
{
    return static_cast<int>(std::count_if(values.begin(), values.end(), [](const auto& v) { return v.has_value(); }));
}

} // namespace

PreparedTrack prepareTrack(const Track& given, const std::vector<TrackVideoMedia>& media, const VideoConfig& config,
                           const PauseRule& pauseRule, const std::function<void(const PreparedTrack&)>& logStart)
{
    PreparedTrack t;
    t.givenCount = given.size();
    // The film walks the track's lines on its ground distances, as its figures
    // count them: a step into a part or a position jump covers none, and a
    // stray point far off is neither ridden to nor framed.
    const TrackGeometry geometry(given, config.partStarts);
    const std::span<const std::size_t> parts = config.partStarts;
    const std::span<const double> ground = geometry.distances();
    ElevationProfile profile = ElevationProfileBuilder::build(given, parts);
    if (profile.empty())
        profile = ElevationProfileBuilder::buildAllPoints(given, parts);
    t.pauses = ElevationProfileBuilder::pauseIntervals(profile, pauseRule.thresholdSeconds(), pauseRule.radiusMeters);
    const std::vector<std::pair<std::size_t, std::size_t>> stopPoints = stopsAlong(given, t.pauses);
    const std::vector<std::size_t> drawn = geometry.drawnPoints();
    std::vector<std::size_t> keptIndexes;
    for (const std::size_t k : decimatedIndexes(drawn.size(), 1500))
        keptIndexes.push_back(drawn[k]);
    // The last point stays, so that the film rides to the end of the figures'
    // distance; so do the two ends of every stop, so that no kept step spans
    // the time the recorder stood and the clock runs on the ride alone.
    if (!keptIndexes.empty())
        keptIndexes.back() = drawn.back();
    for (std::size_t k = 0; k < stopPoints.size() && k < t.pauses.size(); ++k) {
        const auto& [from, to] = stopPoints[k];
        for (const std::size_t i : {from, to})
            if (geometry.drawn(i))
                keptIndexes.push_back(i);
        t.parts.stops.push_back({ground[from], ground[to], t.pauses[k].start, t.pauses[k].end});
    }
    // A step longer than the pause threshold (the recorder slept: an auto-pause)
    // is a stop too, whatever ground lies between its two points.
    for (std::size_t i = 1; i < given.size(); ++i) {
        const auto& a = given[i - 1].timestamp;
        const auto& b = given[i].timestamp;
        if (!a || !b || secondsBetween(*a, *b) <= pauseRule.thresholdSeconds() || !geometry.drawn(i - 1)
            || geometry.lineOf(i - 1) != geometry.lineOf(i))
            continue;
        keptIndexes.push_back(i - 1);
        keptIndexes.push_back(i);
        t.parts.stops.push_back({ground[i - 1], ground[i], *a, *b});
    }
    // A step the recorder slept through within a stay is that stay, not a
    // second stop over it: stops that share any time are one, from the first's
    // start to the last's end, so the film resumes once, where the ride does.
    std::sort(t.parts.stops.begin(), t.parts.stops.end(),
              [](const FilmStop& x, const FilmStop& y) { return x.start < y.start; });
    std::vector<FilmStop> stops;
    for (const FilmStop& stop : t.parts.stops) {
        if (!stops.empty() && stop.start < stops.back().end) {
            FilmStop& last = stops.back();
            last.from = std::min(last.from, stop.from);
            last.to = std::max(last.to, stop.to);
            last.end = std::max(last.end, stop.end);
            continue;
        }
        stops.push_back(stop);
    }
    t.parts.stops = std::move(stops);
    std::sort(keptIndexes.begin(), keptIndexes.end());
    keptIndexes.erase(std::unique(keptIndexes.begin(), keptIndexes.end()), keptIndexes.end());
    t.parts.topSpeed = config.topSpeed.value_or(0.0);
    const RiddenSeries ridden = riddenAlong(given, ground, geometry, t.pauses);
    for (const std::size_t i : keptIndexes) {
        t.parts.riddenMetres.push_back(ridden.metres[i]);
        t.parts.riddenSeconds.push_back(ridden.seconds[i]);
    }
    for (const std::size_t i : keptIndexes)
        t.points.push_back(given[i]);
    if (logStart)
        logStart(t);
    if (t.points.size() < 2)
        throw TrackVideoError(TrackVideoErrorKind::noTrack);
    const std::size_t n = t.points.size();
    const std::span<const std::size_t> breaks = geometry.breaks();
    auto next = breaks.begin();
    t.coordinates.reserve(n);
    t.cumulative.reserve(n);
    Series altitudes, hearts;
    for (std::size_t j = 0; j < n; ++j) {
        const TrackPoint& p = t.points[j];
        if (j > 0) {
            // A kept step across a break opens a part where the last break within it opens.
            while (next != breaks.end() && *next <= keptIndexes[j - 1])
                ++next;
            auto opening = breaks.end();
            for (; next != breaks.end() && *next <= keptIndexes[j]; ++next)
                opening = next;
            if (opening != breaks.end()) {
                t.parts.starts.push_back(j);
                t.parts.at.push_back(ground[*opening]);
            }
        }
        t.cumulative.push_back(ground[keptIndexes[j]]);
        t.coordinates.push_back({p.latitude, p.longitude});
        altitudes.push_back(p.altitude ? std::optional<double>(*p.altitude) : std::nullopt);
        hearts.push_back(p.heartRate ? std::optional<double>(*p.heartRate) : std::nullopt);
        t.times.push_back(p.timestamp ? std::optional<Date>(*p.timestamp) : std::nullopt);
    }
    // A part whose points all bear one time was stamped, not timed (a route
    // drawn at one moment): it shows no clock, as one without times.
    for (const auto& [from, to] : partRanges(n, t.parts.starts)) {
        const auto first = std::find_if(t.times.begin() + static_cast<std::ptrdiff_t>(from),
                                        t.times.begin() + static_cast<std::ptrdiff_t>(to) + 1,
                                        [](const auto& time) { return time.has_value(); });
        const bool oneTime = to > from && std::all_of(t.times.begin() + static_cast<std::ptrdiff_t>(from),
                                                      t.times.begin() + static_cast<std::ptrdiff_t>(to) + 1,
                                                      [&](const auto& time) { return !time || time == *first; });
        if (oneTime)
            std::fill(t.times.begin() + static_cast<std::ptrdiff_t>(from),
                      t.times.begin() + static_cast<std::ptrdiff_t>(to) + 1, std::nullopt);
    }
    t.total = t.cumulative.back();
    if (!(t.total > 0))
        throw TrackVideoError(TrackVideoErrorKind::stationary);
    // Part by part: no altitude or heart rate is carried across the step into a part.
    t.altitudes = smooth(fillGaps(altitudes, t.parts.starts), 7, t.parts.starts);
    t.heartRates = smooth(fillGaps(hearts, t.parts.starts), 5, t.parts.starts);

    std::tie(t.heartMin, t.heartMax) = bounds(t.heartRates);
    t.showHeartRate = config.showHeartRate && presentCount(t.heartRates) >= 2 && t.heartMax - t.heartMin > 1;
    std::tie(t.altitudeMin, t.altitudeMax) = bounds(t.altitudes);
    t.showProfile = config.layout.profile.has_value() && t.altitudeMax - t.altitudeMin > 1;
    if (t.showProfile)
        t.profileRect = zoneRect(*config.layout.profile, config.width, config.height);

    t.trackMapRect = fittingMapRect(t.coordinates);
    t.frameMapRect = frameMapRect(t.trackMapRect, config.layout.trace, config.width, config.height);
    // Never closer than the layer's deepest tiles show: a very short track stays small
    // on a sharp map rather than fill the frame on one tile blown up.
    const double least = config.width * WebMercator::worldMapPoints / (256.0 * std::exp2(maxZoom(config.mapLayer)));
    if (t.frameMapRect.width < least) {
        const double k = least / t.frameMapRect.width;
        const MapRect& r = t.trackMapRect;
        const MapRect widened{r.x + r.width / 2 - r.width * k / 2, r.y + r.height / 2 - r.height * k / 2, r.width * k,
                              r.height * k};
        t.frameMapRect = frameMapRect(widened, config.layout.trace, config.width, config.height);
    }
    t.projection = {t.frameMapRect.x, t.frameMapRect.y, t.frameMapRect.width, t.frameMapRect.height, config.width,
                    config.height};
    t.projected.reserve(n);
    for (const Coordinate& c : t.coordinates)
        t.projected.push_back(t.projection(c));

    // Points of interest and media are placed on the ground covered, as the
    // film walks it: the step into a part covers none.
    std::vector<TrackPOI> kept;
    for (const TrackPOI& poi : config.pois) {
        if (poi.posMeters >= 0 && poi.posMeters <= t.total)
            kept.push_back(poi);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const TrackPOI& a, const TrackPOI& b) { return a.posMeters < b.posMeters; });
    for (const TrackPOI& poi : kept)
        t.pois.push_back({poi, poiFrame(poi.posMeters, t.total)});

    const MediaTrackResolver resolver(given, parts);
    for (const TrackVideoMedia& m : media) {
        const double dist = resolver.resolveDistance(m.manualMeters, m.date, m.coordinate.latitude,
                                                     m.coordinate.longitude)
                                .value_or(0.0);
        t.media.push_back({m, dist});
    }
    // NaN distances sort last, so they play after the track, as distances beyond its end do.
    std::stable_sort(t.media.begin(), t.media.end(), [](const PlacedMedia& a, const PlacedMedia& b) {
        if (std::isnan(a.dist) || std::isnan(b.dist))
            return !std::isnan(a.dist) && std::isnan(b.dist);
        return a.dist < b.dist;
    });
    return t;
}

MapImageExporter::ViewRequest baseView(const PreparedTrack& t, const VideoConfig& config)
{
    const int W = config.width, H = config.height;
    const double s = scaleUnit(W, H);
    const MapRect& r = t.frameMapRect;
    MapImageExporter::ViewRequest view;
    view.viewport = QSizeF(W, H);
    view.frames = MapRenderer::Frames::single;
    MapScene& scene = view.scene;
    // The frame's map rectangle over W × H points: 2^(zoom − 20) points per map point.
    scene.camera = MapCamera({r.x + r.width / 2, r.y + r.height / 2}, 20 - std::log2(r.width / W), W, H);
    scene.background = Qt::white;
    scene.tiles = {{config.mapLayer, 1, {}}};
    // Each part its own line: the step between two parts was not ridden.
    std::vector<TrackPolyline> lines;
    for (const auto& [first, last] : partRanges(t.coordinates.size(), t.parts.starts)) {
        TrackPolyline line = lineOf(std::span(t.coordinates).subspan(first, last - first + 1));
        line.color = FilmPalette::red();
        lines.push_back(std::move(line));
    }
    scene.tracks = {std::make_shared<const std::vector<TrackPolyline>>(std::move(lines)),
                    TrackStyle{4 * s, FilmPalette::red(), 7 * s, Qt::white}};
    for (const FilmPOI& entry : t.pois) {
        const Located l = locate(t.cumulative, entry.poi.posMeters, t.total);
        const Coordinate& a = t.coordinates[l.lower];
        const Coordinate& b = t.coordinates[l.upper];
        const Coordinate at{a.latitude + l.fraction * (b.latitude - a.latitude),
                            a.longitude + l.fraction * (b.longitude - a.longitude)};
        scene.markers.push_back({at, poiDiamondImage(FilmPalette::of(entry.poi.kind), s)});
    }
    for (const PlacedMedia& m : t.media)
        scene.photos.push_back({m.media.coordinate, mediaBadgeImage(m.media.thumbnail, m.media.isVideo(), s)});
    if (const auto text = attribution(config.mapLayer))
        scene.attribution = {QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())),
                             MapSceneAttribution::Style::image};
    return view;
}

QImage drawProfileImage(const PreparedTrack& t, double s)
{
    if (!t.showProfile || t.profileRect.isEmpty())
        return {};
    const int w = std::max(1, static_cast<int>(std::lround(t.profileRect.width())));
    const int h = std::max(1, static_cast<int>(std::lround(t.profileRect.height())));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    image.fill(Qt::transparent);
    const double pad = 8 * s;
    const double iw = w - 2 * pad, ih = h - 2 * pad;
    const double range = std::max(t.altitudeMax - t.altitudeMin, 1.0);
    const int n = std::max(static_cast<int>(iw / 2), 40);

    // The curves fill the picture less its padding: the scales' domains run on
    // past the data by the padding, so that the plot is the whole picture.
    ChartContent chart;
    chart.x.visible = chart.y.visible = false;
    chart.x.grid = chart.y.grid = false;
    chart.x.scale = ChartScale(-pad / iw * t.total, t.total + pad / iw * t.total);
    chart.y.scale = ChartScale(t.altitudeMin - pad / ih * range, t.altitudeMin + range + pad / ih * range);
    ChartSeries area, line;
    for (int k = 0; k <= n; ++k) {
        const double d = static_cast<double>(k) / n * t.total;
        const double a = seriesValue(t.cumulative, t.altitudes, d, t.total, t.parts).value_or(t.altitudeMin);
        line.points.emplace_back(d, a);
    }
    area.kind = ChartSeries::Kind::area;
    area.points = line.points;
    area.base = t.altitudeMin;
    area.color = FilmPalette::teal();
    area.opacity = 0.45;
    line.color = QColor(255, 255, 255, 230);
    line.width = 2 * s;
    chart.series = {std::move(area), std::move(line)};
    if (t.showHeartRate) {
        // The heart rate on its own range, mapped onto the altitudes' scale.
        const double hr = std::max(t.heartMax - t.heartMin, 1.0);
        ChartSeries heart;
        for (int k = 0; k <= n; ++k) {
            const double d = static_cast<double>(k) / n * t.total;
            if (const auto v = seriesValue(t.cumulative, t.heartRates, d, t.total, t.parts))
                heart.points.emplace_back(d, t.altitudeMin + (*v - t.heartMin) / hr * range);
        }
        QColor red = FilmPalette::red();
        red.setAlphaF(0.95F);
        heart.color = red;
        heart.width = 2 * s;
        chart.series.push_back(std::move(heart));
    }

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 128));
    painter.drawRoundedRect(QRectF(0, 0, w, h), 10 * s, 10 * s);
    ChartRenderer renderer;
    renderer.setContent(std::move(chart));
    // The renderer keeps a margin round its plot: the rectangle given is grown by it.
    const QRectF whole(0, 0, w, h);
    const QRectF plot = renderer.plotRect(whole);
    renderer.paint(painter, whole.adjusted(whole.left() - plot.left(), whole.top() - plot.top(),
                                           whole.right() - plot.right(), whole.bottom() - plot.bottom()));
    painter.end();
    return image;
}

} // namespace corvel::Film
