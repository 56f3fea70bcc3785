/*
 * Paints a sheet's lines, then its dots, then one optional badge over the base map, and aims the
 * camera at the lines a single time. The setters store what they are given and ask for a repaint;
 * paintEvent turns coordinates into screen positions with the current camera. Framing needs both a
 * size and coordinates, so setLines, resizeEvent and showEvent each try it through frameOnce until
 * one succeeds. decimated keeps its results in cache_, which setLines prunes to the lines still in
 * use.
 */
#include "Corvel/Activity/TrackOperationMap.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"
#include "CorvelCore/Track/TrackOperations.h"

namespace corvel {

TrackOperationMap::TrackOperationMap(std::optional<TileSource> tiles, QWidget* parent) : TrackMapView({}, {}, parent)
{
    setObjectName(QStringLiteral("trackOperationMap"));
    setAccessibleName(QStringLiteral("Aperçu"));
    if (tiles)
        setTileSource(std::move(*tiles));
    apply(Inputs{});
}

void TrackOperationMap::setLines(std::vector<Line> lines)
{
    // Decimations of lines no longer shown go; a line kept (same coordinates) keeps its own.
    std::map<const std::vector<Coordinate>*, std::shared_ptr<Cached>> kept;
    // The cache is keyed by the vector's address, so an equal copy held elsewhere is decimated
    // anew. This runs while lines_ still holds the old vectors: a new vector can't sit at a cached
    // address yet, so a stale entry can't be taken for it.
    for (const Line& l : lines)
        if (l.coordinates)
            if (auto it = cache_.find(l.coordinates.get()); it != cache_.end())
                kept.emplace(it->first, it->second);
    cache_ = std::move(kept);
    lines_ = std::move(lines);
    // After the sheet's layout settles (its rows may have just changed the map's height).
    if (!framed_)
        QTimer::singleShot(0, this, &TrackOperationMap::frameOnce);
    update();
}

void TrackOperationMap::setDots(std::vector<Dot> dots)
{
    dots_ = std::move(dots);
    update();
}

void TrackOperationMap::setBadge(std::optional<Badge> badge)
{
    badge_ = std::move(badge);
    update();
}

void TrackOperationMap::resizeEvent(QResizeEvent* event)
{
    TrackMapView::resizeEvent(event);
    frameOnce();
}

void TrackOperationMap::showEvent(QShowEvent* event)
{
    TrackMapView::showEvent(event);
    frameOnce();
}

void TrackOperationMap::frameOnce()
{
    if (framed_ || width() < 1 || height() < 1)
        return;
    MapBounds bounds = MapBounds::null();
    for (const Line& l : lines_)
        if (l.coordinates)
            for (const Coordinate& c : *l.coordinates)
                bounds = bounds.united(MapProjection::mapPoint(c));
    // No line has a coordinate yet: framed_ stays false, so a later call can still frame.
    if (bounds.isNull())
        return;
    MapCamera c = camera();
    c.setViewportSize(width(), height());
    c.fit(bounds, EdgeInsets::all(fitInsets));
    setCamera(c);
    framed_ = true;
}

// Needs non-null coordinates, which paintEvent checks first. The projected points are computed
// once per vector and shared by its bands. The returned reference points into a map node, so
// adding other bands or lines doesn't move it; it lasts until setLines drops the entry.
const std::vector<MapPoint>& TrackOperationMap::decimated(const Line& line, int band)
{
    auto& cached = cache_[line.coordinates.get()];
    if (!cached) {
        cached = std::make_shared<Cached>();
        cached->points.reserve(line.coordinates->size());
        for (const Coordinate& c : *line.coordinates)
            cached->points.push_back(MapProjection::mapPoint(c));
    }
    auto it = cached->bands.find(band);
    if (it != cached->bands.end())
        return it->second;
    // Half a screen point at the band's zoom, in map points.
    const double tolerance = 0.5 / std::exp2(band - 20);
    std::vector<TrackOperations::PlanarPoint> planar;
    planar.reserve(cached->points.size());
    for (const MapPoint& p : cached->points)
        planar.push_back({p.x, p.y});
    std::vector<MapPoint> out;
    for (std::size_t i : TrackOperations::simplifyPlanar(planar, tolerance))
        out.push_back(cached->points[i]);
    return cached->bands.emplace(band, std::move(out)).first->second;
}

void TrackOperationMap::paintEvent(QPaintEvent* event)
{
    TrackMapView::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const MapCamera& cam = camera();
    // Rounding down keeps one decimation for a whole zoom step. At zoom 14.7 the band is 14 and
    // the tolerance 0.5 / 2^-6 = 32 map points, which is half a pixel at zoom 14 and just under
    // one as the zoom nears 15.
    const int band = static_cast<int>(std::floor(cam.zoom()));
    for (const Line& l : lines_) {
        if (!l.coordinates || l.coordinates->empty())
            continue;
        const auto& pts = decimated(l, band);
        QPolygonF poly;
        poly.reserve(static_cast<qsizetype>(pts.size()));
        for (const MapPoint& m : pts) {
            const ScreenPoint s = cam.screenPoint(m);
            poly.push_back(QPointF(s.x, s.y));
        }
        QPen pen(l.color, l.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(poly);
    }
    // Dots are culled by their centre, so the 20-pixel margin lets one centred just outside still
    // show its edge.
    const QRectF area = rect().adjusted(-20, -20, 20, 20);
    for (const Dot& d : dots_) {
        const QPointF c = pointFor(d.coordinate);
        if (!area.contains(c))
            continue;
        p.setPen(QPen(d.outline, d.outlineWidth));
        p.setBrush(d.fill);
        const double r = d.diameter / 2;
        p.drawEllipse(c, r, r);
    }
    if (badge_) {
        const QPointF c = pointFor(badge_->coordinate);
        constexpr double r = 14;
        p.setPen(QPen(QColor(0, 0, 0, 60), 1));
        p.setBrush(Qt::white);
        p.drawEllipse(c, r, r);
        const QIcon icon = Icons::named(badge_->symbol.toStdString(), badge_->color);
        const QRectF glyph(c.x() - 10, c.y() - 10, 20, 20);
        icon.paint(&p, glyph.toRect());
        if (!badge_->title.isEmpty()) {
            QFont f = Style::captionFont();
            f.setBold(true);
            p.setFont(f);
            const QRectF text(c.x() - 60, c.y() + r + 2, 120, 18);
            p.setPen(QColor(255, 255, 255, 230));
            // Four translucent white copies, each one pixel off diagonally, outline the dark title
            // so that it reads over the tiles.
            for (int dx : {-1, 1})
                for (int dy : {-1, 1})
                    p.drawText(text.translated(dx, dy), Qt::AlignHCenter | Qt::AlignTop, badge_->title);
            p.setPen(QColor(30, 30, 30));
            p.drawText(text, Qt::AlignHCenter | Qt::AlignTop, badge_->title);
        }
    }
}

} // namespace corvel
