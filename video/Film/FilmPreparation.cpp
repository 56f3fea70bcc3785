#include "video/Film/FilmPreparation.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include <QPainter>

#include "CorvelCore/Routing/GeodesicDistance.h"
#include "CorvelCore/Track/MediaTrackResolver.h"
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
    t.points = decimate(given, 1500);
    if (logStart)
        logStart(t);
    if (t.points.size() < 2)
        throw TrackVideoError(TrackVideoErrorKind::noTrack);
    const std::size_t n = t.points.size();
    // In a track in parts, a kept step across the step into a part covers
    // the ground walked on either side of it only.
    const std::span<const std::size_t> parts = config.partStarts;
    const std::vector<std::size_t> keptIndexes = parts.empty() ? std::vector<std::size_t>{} : decimatedIndexes(given.size(), 1500);
    const std::vector<double> ground = parts.empty() ? std::vector<double>{} : ElevationProfileBuilder::trackDistances(given, parts);
    auto part = parts.begin();
    t.coordinates.reserve(n);
    t.cumulative.reserve(n);
    Series altitudes, hearts;
    for (const TrackPoint& p : t.points) {
        const Coordinate c{p.latitude, p.longitude};
        const std::size_t j = t.coordinates.size();
        bool acrossPart = false;
        if (j > 0 && !parts.empty()) {
            while (part != parts.end() && *part <= keptIndexes[j - 1])
                ++part;
            acrossPart = part != parts.end() && *part <= keptIndexes[j];
        }
        if (acrossPart) {
            // The last part opening within the kept step is the one point j belongs to.
            auto opening = part;
            while (std::next(opening) != parts.end() && *std::next(opening) <= keptIndexes[j])
                ++opening;
            t.parts.starts.push_back(j);
            t.parts.at.push_back(t.cumulative.back() + ground[*opening] - ground[keptIndexes[j - 1]]);
        }
        t.cumulative.push_back(j == 0 ? 0.0
                               : acrossPart
                                   ? t.cumulative.back() + ground[keptIndexes[j]] - ground[keptIndexes[j - 1]]
                                   : t.cumulative.back() + geodesicDistance(t.coordinates.back(), c));
        t.coordinates.push_back(c);
        altitudes.push_back(p.altitude ? std::optional<double>(*p.altitude) : std::nullopt);
        hearts.push_back(p.heartRate ? std::optional<double>(*p.heartRate) : std::nullopt);
        t.times.push_back(p.timestamp ? std::optional<Date>(*p.timestamp) : std::nullopt);
    }
    t.total = t.cumulative.back();
    if (!(t.total > 0))
        throw TrackVideoError(TrackVideoErrorKind::stationary);
    // Part by part: no altitude or heart rate is carried across the step into a part.
    t.altitudes = smooth(fillGaps(altitudes, t.parts.starts), 7, t.parts.starts);
    t.heartRates = smooth(fillGaps(hearts, t.parts.starts), 5, t.parts.starts);

    ElevationProfile profile = ElevationProfileBuilder::build(given, parts);
    if (profile.empty())
        profile = ElevationProfileBuilder::buildAllPoints(given, parts);
    t.pauses = ElevationProfileBuilder::pauseIntervals(profile, pauseRule.thresholdSeconds(), pauseRule.radiusMeters);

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

    const MediaTrackResolver resolver(parts.empty() ? std::span<const TrackPoint>(t.points) : given, parts);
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
