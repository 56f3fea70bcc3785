// The markers' state and images: photos (grouped where they overlap), points of interest,
// route waypoints and where each can be pressed.
#include "Corvel/MapWidget/TrackMapView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QPainter>

#include "Corvel/MapWidget/ScreenPoints.h"
#include "CorvelMapKit/View/SystemColors.h"

namespace corvel {

// Turns each update's inputs into the marker state that painting and hit tests read later. The
// sync methods replace the photo, point-of-interest and waypoint lists. Photos and points of
// interest are held in a map by id beside a vector of ids in input order, and the two must hold
// the same ids. Waypoint images sit at the same index as their annotations. Photo groups depend on
// the camera, so they are worked out at each call, while their composed pictures are cached.
void TrackMapView::setGlyphSource(MarkerImages::GlyphSource glyphs)
{
    glyphs_ = std::move(glyphs);
    renderer_.setGlyphSource(glyphs_);
    redrawWaypointImages();
    update();
}

void TrackMapView::syncPhotos(const std::vector<PhotoMapItem>& photos)
{
    std::map<QString, PhotoMarker> kept;
    photoOrder_.clear();
    const double dpr = devicePixelRatioF();
    for (const auto& p : photos) {
        auto it = photos_.find(p.id);
        PhotoMarker marker = it != photos_.end() ? std::move(it->second) : PhotoMarker{};
        // Compared before the item is replaced below: only a new id, another picture or a changed
        // video flag makes a new thumbnail, so a photo that merely moves keeps its image.
        const bool redraw = it == photos_.end() || marker.item.isVideo != p.isVideo
            || marker.item.image.cacheKey() != p.image.cacheKey();
        marker.item = p;
        if (redraw)
            marker.image = MarkerImages::photoThumbnail(p.image, p.isVideo, dpr);
        // Of two photos with one id the first stays, and the order lists it once.
        if (kept.emplace(p.id, std::move(marker)).second)
            photoOrder_.push_back(p.id);
    }
    photos_ = std::move(kept);
}

std::vector<TrackMapView::PhotoGroup> TrackMapView::photoGroups() const
{
    // In the photos' order, each joins the first group whose first marker its
    // own would overlap: a group keeps its place while the others come to it.
    std::vector<PhotoGroup> groups;
    for (const QString& id : photoOrder_) {
        const PhotoMarker& m = photos_.at(id);
        const QPointF at = pointFor(m.item.coordinate);
        const QSizeF size = MarkerImages::pointSize(m.image);
        // Distances run to the group's fixed first point, not to later members: with cards 40 wide
        // on one row at x 0, 30 and 60, the second joins the first (30 < 40) but the third starts
        // its own group (60 ≥ 40), though it overlaps the second.
        auto joined = std::find_if(groups.begin(), groups.end(), [&](const PhotoGroup& g) {
            return std::abs(g.at.x() - at.x()) < size.width() && std::abs(g.at.y() - at.y()) < size.height();
        });
        if (joined != groups.end())
            joined->ids.push_back(id);
        else
            groups.push_back({at, {id}});
    }
    return groups;
}

QImage TrackMapView::groupImage(const PhotoMarker& first, std::size_t count, double dpr) const
{
    // The image's cache key is included so that a replaced thumbnail under the same id and count
    // does not find the old picture.
    const QString key = first.item.id + QLatin1Char('|') + QString::number(count) + QLatin1Char('|')
                        + QString::number(first.image.cacheKey()) + QLatin1Char('|') + QString::number(dpr);
    if (const auto it = groupImages_.constFind(key); it != groupImages_.constEnd())
        return it.value();
    // The first photo's card over the edges of two more, its count on a badge
    // at the top right; centred where the card is.
    const QSizeF card = MarkerImages::pointSize(first.image);
    const QImage badge = MarkerImages::labelBadge(QString::number(count), SystemColors::red(), 20, 12, dpr);
    const QSizeF badgeSize = MarkerImages::pointSize(badge);
    // Half the badge's larger side, on every edge: a 20 × 20 badge gives 10, which centres it on
    // the card's top right corner and leaves the card in the middle of the image.
    const double margin = std::ceil(std::max(badgeSize.width(), badgeSize.height()) / 2);
    QImage image(static_cast<int>(std::ceil((card.width() + 2 * margin) * dpr)),
                 static_cast<int>(std::ceil((card.height() + 2 * margin) * dpr)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF at(margin, margin, card.width(), card.height());
    p.setPen(QPen(QColor(0, 0, 0, 40), 1));
    // The farther card goes first, so the nearer one and then the photo cover it.
    for (const double shift : {6.0, 3.0}) {
        p.setBrush(QColor(245, 245, 245));
        p.drawRoundedRect(at.translated(shift, -shift), 8, 8);
    }
    p.drawImage(at, first.image);
    p.drawImage(QRectF(at.right() + margin - badgeSize.width(), 0, badgeSize.width(), badgeSize.height()), badge);
    p.end();
    // A changed count or ratio adds a key, so the cache is emptied once it holds more than 512.
    if (groupImages_.size() > 512)
        groupImages_.clear();
    groupImages_.insert(key, image);
    return image;
}

void TrackMapView::syncPois(const std::vector<MapPOIItem>& items)
{
    // Every field is taken, the tint included: a new colour alone must show too
    // (the renderer keeps one balloon per tint, glyph and ratio).
    std::map<Uuid, MapPOIItem> kept;
    poiOrder_.clear();
    for (const auto& item : items)
        if (kept.emplace(item.id, item).second)
            poiOrder_.push_back(item.id);
    pois_ = std::move(kept);
}

QImage TrackMapView::waypointImage(const WaypointAnnotation& a) const
{
    const double dpr = devicePixelRatioF();
    if (a.isPreview) {
        const QImage glyph = glyphs_ ? glyphs_(QStringLiteral("mappin"), MarkerImages::balloonGlyphSize, dpr) : QImage();
        return MarkerImages::balloon(SystemColors::red(), glyph, dpr);
    }
    std::optional<QString> label;
    if (a.label)
        label = QString::fromStdString(*a.label);
    QImage image = MarkerImages::waypointImage(a.role, a.isDeparture, a.isArrival, a.isSelected, a.stageIndex, label,
                                               dpr, glyphs_);
    return a.isSelected ? MarkerImages::enlarged(image) : image;
}

void TrackMapView::redrawWaypointImages()
{
    waypointImages_.clear();
    for (const auto& a : waypoints_.annotations())
        waypointImages_.push_back(waypointImage(a));
}

void TrackMapView::syncWaypoints(const std::vector<WaypointMarker>& markers)
{
    const auto change = waypoints_.sync(markers);
    // A rebuild can change the length and order of the list, so every image is made again;
    // otherwise the indices still match and only the listed ones are redrawn.
    if (change.rebuilt) {
        redrawWaypointImages();
    } else {
        for (std::size_t i : change.updated)
            waypointImages_[i] = waypointImage(waypoints_.annotations()[i]);
    }
}

std::vector<WaypointHitArea> TrackMapView::waypointHitAreas() const
{
    std::vector<WaypointHitArea> areas;
    const auto& list = waypoints_.annotations();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const QPointF c = pointFor(list[i].coordinate);
        const QSizeF s = MarkerImages::pointSize(waypointImages_[i]);
        // A preview stands on its tip, so its area lies above the point: at y 100 with a height of
        // 30, the centre is 85 and the area covers 70 to 100.
        if (list[i].isPreview)
            areas.push_back({{c.x(), c.y() - s.height() / 2}, s.width() / 2, s.height() / 2});
        else
            areas.push_back({fromQt(c), s.width() / 2, s.height() / 2});
    }
    return areas;
}

} // namespace corvel
