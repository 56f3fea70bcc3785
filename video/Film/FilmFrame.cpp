#include "video/Film/FilmFrame.h"

#include <cstring>

#include <QPainter>

#include "video/Film/FilmDrawing.h"
#include "video/Film/TrackVideoExporter.h"

namespace corvel::Film {

namespace {

/// Gives the display's box (empty without one).
QRectF drawPlaceLayers(QPainter& painter, const PreparedTrack& t, const QImage& profileImage, QPointF marker,
                       double dist, double s, int width, int height)
{
    drawMarker(painter, marker, s);
    if (const auto overlay = profileOverlay(profileImage, t.cumulative, t.altitudes, dist, t.total, t.profileRect,
                                            8 * s, t.altitudeMin, t.altitudeMax, t.parts))
        drawProfileOverlay(painter, *overlay, s);
    // The display keeps clear of the profile, which spans the frame's foot in square and portrait films.
    const HudLayout display =
        hudLayout(hud(t.cumulative, t.altitudes, t.times, t.pauses, t.showHeartRate, t.heartRates, dist, t.total,
                      t.parts),
                  s, width, height, profileImage.isNull() ? QRectF() : t.profileRect);
    drawHud(painter, display, s);
    return display.box;
}

} // namespace

void composeTrackFrame(QImage& frame, const QImage& base, const PreparedTrack& t, const QImage& profileImage, int k,
                       double s)
{
    const double d = static_cast<double>(k) / (trackFrames - 1) * t.total;
    // Across the step into a part the marker leaps: it never rides the step.
    const Located l = locate(t.cumulative, d, t.total, t.parts);
    const QPointF p = t.projected[l.lower] + l.fraction * (t.projected[l.upper] - t.projected[l.lower]);
    std::memcpy(frame.bits(), base.constBits(), static_cast<std::size_t>(base.sizeInBytes()));
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF display = drawPlaceLayers(painter, t, profileImage, p, d, s, frame.width(), frame.height());
    const std::vector<FilmPOI> active = activePOIs(t.pois, k, labelFrames);
    const QRectF keepClear[2] = {display, profileImage.isNull() ? QRectF() : t.profileRect};
    if (!active.empty())
        drawPOILabels(painter,
                      poiLabels(active, k, labelFrames, t.cumulative, t.altitudes, t.total, s, frame.width(),
                                frame.height(), t.projected, keepClear),
                      s);
}

QImage composeStill(const PreparedTrack& t, const QImage& base, const QImage& profileImage, QPointF marker,
                    double dist, double s)
{
    QImage still = base.copy();
    QPainter painter(&still);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    drawPlaceLayers(painter, t, profileImage, marker, dist, s, still.width(), still.height());
    return still;
}

} // namespace corvel::Film
