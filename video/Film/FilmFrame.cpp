#include "video/Film/FilmFrame.h"

#include <cstring>
#include <optional>

#include <QPainter>

#include "video/Film/FilmDrawing.h"
#include "video/Film/TrackVideoExporter.h"

namespace corvel::Film {

namespace {

/// What a frame's layers covered, for the areas a frame over the base changes.
class Covered {
public:
    explicit Covered(double s) : margin_(2 + 2 * s) {}
    void add(const QRectF& r)
    {
        if (!r.isEmpty())
            areas_.push_back(around(r));
    }
    /// The pixels a shape within `r` may change.
    QRect around(const QRectF& r) const { return r.adjusted(-margin_, -margin_, margin_, margin_).toAlignedRect(); }
    // A glyph may stand out of its advance's box: a quarter of the line's height is room for any overhang.
    void add(const FilmText& text)
    {
        const double room = text.box.height() / 4;
        add(text.box.adjusted(-room, -room, room, room));
    }
    std::vector<QRect> take() { return std::move(areas_); }

private:
    // Beyond every shape's own bound: the antialiased edge, an outline's half pen, a glyph's overhang.
    double margin_;
    std::vector<QRect> areas_;
};

/// Both painters of a frame's layers draw with these.
void prepare(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
}

std::optional<ProfileOverlay> overlayAt(const PreparedTrack& t, const QImage& profileImage, double dist, double s)
{
    return profileOverlay(profileImage, t.cumulative, t.altitudes, dist, t.total, t.profileRect, 8 * s, t.altitudeMin,
                          t.altitudeMax, t.parts);
}

/// Gives the display's box (empty without one). Over `laid`, whose picture
/// holds the overlay's picture already, only the overlay's indicator is drawn.
QRectF drawPlaceLayers(QPainter& painter, const PreparedTrack& t, const QImage& profileImage, QPointF marker,
                       double dist, double s, int width, int height, Covered& covered,
                       const TrackFrameBase* laid = nullptr)
{
    const QRectF markerBox(marker.x() - 11 * s, marker.y() - 11 * s, 22 * s, 22 * s);
    const auto overlay = overlayAt(t, profileImage, dist, s);
    const QRect under = laid && overlay ? covered.around(markerBox) & laid->underLaid : QRect();
    if (!under.isEmpty()) {
        // The marker passes under the picture: that corner is the map again, then the marker, then the picture.
        painter.save();
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(under.topLeft(), laid->map, under);
        painter.restore();
    }
    drawMarker(painter, marker, s);
    covered.add(markerBox);
    if (overlay) {
        if (!laid) {
            drawProfilePicture(painter, *overlay);
            covered.add(overlay->rect);
        } else if (!under.isEmpty()) {
            painter.save();
            painter.setClipRect(under);
            drawProfilePicture(painter, *overlay);
            painter.restore();
        }
        drawProfileIndicator(painter, *overlay, s);
        // The line spans the picture less its padding, the disc rides it.
        covered.add(QRectF(overlay->indicatorX - 0.75 * s, overlay->rect.y() + overlay->pad, 1.5 * s,
                           overlay->rect.height() - 2 * overlay->pad));
        covered.add(QRectF(overlay->indicatorX - 5.5 * s, overlay->indicatorY - 5.5 * s, 11 * s, 11 * s));
    }
    // The display keeps clear of the profile, which spans the frame's foot in square and portrait films.
    const HudLayout display =
        hudLayout(hud(t.cumulative, t.altitudes, t.times, t.pauses, t.showHeartRate, t.heartRates, dist, t.total,
                      t.parts),
                  s, width, height, profileImage.isNull() ? QRectF() : t.profileRect);
    drawHud(painter, display, s);
    if (!display.lines.empty())
        covered.add(display.box);
    for (const FilmText& line : display.lines)
        covered.add(line);
    return display.box;
}

} // namespace

namespace {

std::vector<QRect> drawFrameLayers(QImage& frame, const TrackFrameBase* laid, const PreparedTrack& t,
                                   const QImage& profileImage, int k, double s)
{
    const double d = static_cast<double>(k) / (trackFrames - 1) * t.total;
    // Across the step into a part the marker leaps: it never rides the step.
    const Located l = locate(t.cumulative, d, t.total, t.parts);
    const QPointF p = t.projected[l.lower] + l.fraction * (t.projected[l.upper] - t.projected[l.lower]);
    Covered covered(s);
    QPainter painter(&frame);
    prepare(painter);
    const QRectF display =
        drawPlaceLayers(painter, t, profileImage, p, d, s, frame.width(), frame.height(), covered, laid);
    const std::vector<FilmPOI> active = activePOIs(t.pois, k, labelFrames);
    const QRectF keepClear[2] = {display, profileImage.isNull() ? QRectF() : t.profileRect};
    if (!active.empty()) {
        const std::vector<POILabel> labels = poiLabels(active, k, labelFrames, t.cumulative, t.altitudes, t.total, s,
                                                       frame.width(), frame.height(), t.projected, keepClear);
        drawPOILabels(painter, labels, s);
        for (const POILabel& label : labels) {
            if (label.banner) {
                covered.add(label.banner->banner);
                covered.add(label.banner->name);
                if (label.banner->altitude)
                    covered.add(*label.banner->altitude);
            }
            if (label.pill) {
                covered.add(label.pill->pill);
                covered.add(label.pill->name);
            }
        }
    }
    return covered.take();
}

} // namespace

std::vector<QRect> drawTrackFrame(QImage& frame, const PreparedTrack& t, const QImage& profileImage, int k, double s)
{
    return drawFrameLayers(frame, nullptr, t, profileImage, k, s);
}

std::vector<QRect> drawTrackFrame(QImage& frame, const TrackFrameBase& base, const PreparedTrack& t,
                                  const QImage& profileImage, int k, double s)
{
    return drawFrameLayers(frame, &base, t, profileImage, k, s);
}

TrackFrameBase trackFrameBase(const QImage& map, const PreparedTrack& t, const QImage& profileImage)
{
    TrackFrameBase base{map, map, {}};
    // The picture's place does not move: the overlay at the start stands for every frame's.
    const auto overlay = overlayAt(t, profileImage, 0, 1);
    if (!overlay)
        return base;
    base.laid = map.copy();
    QPainter painter(&base.laid);
    prepare(painter);
    drawProfilePicture(painter, *overlay);
    // A pixel the scaled, antialiased picture touches at its edge is within one of its bounds.
    base.underLaid = overlay->rect.toAlignedRect().adjusted(-1, -1, 1, 1) & map.rect();
    return base;
}

void composeTrackFrame(QImage& frame, const QImage& base, const PreparedTrack& t, const QImage& profileImage, int k,
                       double s)
{
    std::memcpy(frame.bits(), base.constBits(), static_cast<std::size_t>(base.sizeInBytes()));
    drawTrackFrame(frame, t, profileImage, k, s);
}

QImage composeStill(const PreparedTrack& t, const QImage& base, const QImage& profileImage, QPointF marker,
                    double dist, double s)
{
    QImage still = base.copy();
    QPainter painter(&still);
    prepare(painter);
    Covered covered(s);
    drawPlaceLayers(painter, t, profileImage, marker, dist, s, still.width(), still.height(), covered);
    return still;
}

} // namespace corvel::Film
