/*
 * Adds lines, dots and an optional badge to the scene of a map view. setLines() turns coordinates
 * into polylines, and addToScene() pairs each set with the style at the same index, so lines_ and
 * polylines_ have to stay in step. Marker images are cached for one pixel ratio and remade after a
 * marker setter or a new ratio. The camera is fitted by the first show, resize or deferred call
 * that finds both a size and something to frame.
 */
#include "Corvel/TrackOperations/TrackOperationMap.h"

#include <QTimer>

#include <map>

#include "Corvel/Style/Style.h"
#include "CorvelMapKit/View/TrackPolylines.h"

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
    // A line kept (same coordinates) keeps its polyline; those of lines no longer shown go.
    std::map<const std::vector<Coordinate>*, std::shared_ptr<const std::vector<TrackPolyline>>> known;
    // Lookup is by address. lines_ still owns the old coordinates until the end of this method, so
    // an equal address means the same object and not a new one in reused memory.
    for (std::size_t i = 0; i < lines_.size() && i < polylines_.size(); ++i)
        known.emplace(lines_[i].coordinates.get(), polylines_[i]);
    std::vector<std::shared_ptr<const std::vector<TrackPolyline>>> polylines;
    polylines.reserve(lines.size());
    for (const Line& l : lines) {
        if (auto it = known.find(l.coordinates.get()); l.coordinates && it != known.end()) {
            polylines.push_back(it->second);
            continue;
        }
        // A line without coordinates still gets an empty set, which keeps the later indices
        // aligned with lines_.
        auto made = std::make_shared<std::vector<TrackPolyline>>();
        if (l.coordinates && !l.coordinates->empty()) {
            const std::span<const Coordinate> all(*l.coordinates);
            if (l.pieces.empty())
                made->push_back(lineOf(all));
            // Both ends of a piece are included: {2, 5} takes 4 points starting at 2. A piece that
            // is reversed or runs past the coordinates is skipped.
            for (const auto& [first, last] : l.pieces)
                if (first <= last && last < all.size())
                    made->push_back(lineOf(all.subspan(first, last - first + 1)));
        }
        polylines.push_back(std::move(made));
    }
    polylines_ = std::move(polylines);
    lines_ = std::move(lines);
    // After the sheet's layout settles (its rows may have just changed the map's height).
    if (!framed_)
        QTimer::singleShot(0, this, &TrackOperationMap::frameOnce);
    update();
}

void TrackOperationMap::setDots(std::vector<Dot> dots)
{
    dots_ = std::move(dots);
    // No real pixel ratio is 0, so the next addToScene() sees a mismatch and redraws the marker
    // images.
    markersRatio_ = 0;
    update();
}

void TrackOperationMap::setBadge(std::optional<Badge> badge)
{
    badge_ = std::move(badge);
    markersRatio_ = 0;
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
    for (const auto& lines : polylines_)
        for (const TrackPolyline& line : *lines)
            bounds = bounds.united(line.bounds);
    // Returning with framed_ still false lets a later resize or setLines() try again once there is
    // something to frame.
    if (bounds.isNull())
        return;
    MapCamera c = camera();
    // The size goes in ahead of the fit, which has to choose a view for the widget as it is now.
    c.setViewportSize(width(), height());
    c.fit(bounds, EdgeInsets::all(fitInsets));
    setCamera(c);
    framed_ = true;
}

void TrackOperationMap::addToScene(MapScene& scene, double dpr) const
{
    for (std::size_t i = 0; i < lines_.size() && i < polylines_.size(); ++i)
        scene.stretches.push_back({polylines_[i], TrackStyle{lines_[i].width, lines_[i].color}});
    // The images are drawn for a given ratio, so moving to a screen with another one remakes them;
    // otherwise each scene reuses the cached list.
    if (markersRatio_ != dpr) {
        markers_.clear();
        for (const Dot& d : dots_)
            markers_.push_back({d.coordinate, MarkerImages::dot(d.fill, d.diameter, d.outline, d.outlineWidth, dpr),
                                MapSceneImage::Anchor::centre});
        if (badge_) {
            const auto& glyphs = glyphSource();
            // Without a glyph source the image is null, and the badge is still added with its
            // colour and title.
            const QImage glyph = glyphs ? glyphs(badge_->symbol, 20, dpr) : QImage();
            markers_.push_back({badge_->coordinate,
                                MarkerImages::symbolBadge(glyph, badge_->color, badge_->title, Style::captionFont(), dpr),
                                MapSceneImage::Anchor::centre});
        }
        markersRatio_ = dpr;
    }
    scene.markers.insert(scene.markers.end(), markers_.begin(), markers_.end());
}

} // namespace corvel
