#include "video/Film/FilmFrame.h"

#include <cstring>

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
            areas_.push_back(r.adjusted(-margin_, -margin_, margin_, margin_).toAlignedRect());
    }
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

/// Gives the display's box (empty without one).
QRectF drawPlaceLayers(QPainter& painter, const PreparedTrack& t, const QImage& profileImage, QPointF marker,
                       double dist, double s, int width, int height, Covered& covered)
{
    drawMarker(painter, marker, s);
    covered.add(QRectF(marker.x() - 11 * s, marker.y() - 11 * s, 22 * s, 22 * s));
    if (const auto overlay = profileOverlay(profileImage, t.cumulative, t.altitudes, dist, t.total, t.profileRect,
                                            8 * s, t.altitudeMin, t.altitudeMax, t.parts)) {
        drawProfileOverlay(painter, *overlay, s);
        covered.add(overlay->rect);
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

std::vector<QRect> drawTrackFrame(QImage& frame, const PreparedTrack& t, const QImage& profileImage, int k, double s)
{
    const double d = static_cast<double>(k) / (trackFrames - 1) * t.total;
    // Across the step into a part the marker leaps: it never rides the step.
    const Located l = locate(t.cumulative, d, t.total, t.parts);
    const QPointF p = t.projected[l.lower] + l.fraction * (t.projected[l.upper] - t.projected[l.lower]);
    Covered covered(s);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF display = drawPlaceLayers(painter, t, profileImage, p, d, s, frame.width(), frame.height(), covered);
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
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    Covered covered(s);
    drawPlaceLayers(painter, t, profileImage, marker, dist, s, still.width(), still.height(), covered);
    return still;
}

} // namespace corvel::Film
