/*
 * Draws a film layout on a canvas of fixed size and lets the mouse move or resize its zones. The
 * zones stay fractions of the frame in `layout_`; `boxRect` turns them into widget coordinates for
 * painting, hit testing and the handles alike. A press records a `Drag`, moves beyond a threshold
 * change the zone through `write`, which repaints and emits `layoutEdited`, and a release ends the
 * drag.
 */
#include "Corvel/Film/VideoLayoutEditor.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"
#include "CorvelMapKit/View/TrackPolylines.h"

namespace corvel {

namespace {

constexpr double maxWidth = 480;
constexpr double maxHeight = 360;
constexpr double layoutDragThreshold = 10;
constexpr double handleDiameter = 18;
constexpr double handleShift = 7;
constexpr double smallestWidth = 0.12;
constexpr double smallestHeight = 0.10;
// Answers for the profile's zone when the layout has none. `shownZones` leaves that zone out, so
// this box is neither painted nor hit.
const LayoutZone absentProfile{0.60, 0.74, 0.38, 0.22};

QColor colourOf(VideoLayoutEditor::Zone zone)
{
    switch (zone) {
    case VideoLayoutEditor::Zone::trace: return QColor(0, 122, 255);
    case VideoLayoutEditor::Zone::media: return QColor(255, 149, 0);
    case VideoLayoutEditor::Zone::profile: break;
    }
    return QColor(48, 176, 199);
}

QString tagOf(VideoLayoutEditor::Zone zone)
{
    switch (zone) {
    case VideoLayoutEditor::Zone::trace: return QStringLiteral("Trace");
    case VideoLayoutEditor::Zone::media: return QStringLiteral("Photo / Vidéo");
    case VideoLayoutEditor::Zone::profile: break;
    }
    return QStringLiteral("Profil");
}

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

/// A value below 0 or not a number is 0; then at most `upper`.
double bounded(double value, double upper)
{
    // Negated because comparisons with NaN are false: a plain `value < 0` would let NaN through.
    if (!(value >= 0))
        value = 0;
    return std::min(value, upper);
}

} // namespace

QColor VideoLayoutEditor::colour(Zone zone) { return colourOf(zone); }

VideoLayoutEditor::VideoLayoutEditor(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("videoLayoutEditor"));
    setAccessibleName(QStringLiteral("Disposition de la vidéo"));
    setMouseTracking(false);
    resizeCanvas();
}

void VideoLayoutEditor::setAspect(double aspect)
{
    // The negated test also turns NaN away; `resizeCanvas` divides by the aspect, so it must stay
    // above zero.
    if (!(aspect > 0) || aspect == aspect_)
        return;
    aspect_ = aspect;
    resizeCanvas();
    update();
}

void VideoLayoutEditor::resizeCanvas()
{
    // Full width first, then full height if that is too tall. 16:9 gives 480 × 270; 9:16 would be
    // 853 high, so it becomes 360 high and 202.5 wide, floored to 202.
    double w = maxWidth, h = maxWidth / aspect_;
    if (h > maxHeight) {
        h = maxHeight;
        w = maxHeight * aspect_;
    }
    setFixedSize(static_cast<int>(std::floor(w)), static_cast<int>(std::floor(h)));
}

// Emits nothing, unlike `write`, so a listener may hand an edited layout straight back without
// starting a loop.
void VideoLayoutEditor::setLayout(const VideoLayout& layout)
{
    if (layout_ == layout)
        return;
    layout_ = layout;
    update();
}

void VideoLayoutEditor::setTracePoints(ActivityFilm::TracePreview trace)
{
    trace_ = std::move(trace);
    update();
}

QSizeF VideoLayoutEditor::canvasSize() const { return QSizeF(width(), height()); }

LayoutZone VideoLayoutEditor::zone(Zone z) const
{
    switch (z) {
    case Zone::trace: return layout_.trace;
    case Zone::media: return layout_.media;
    case Zone::profile: break;
    }
    return layout_.profile.value_or(absentProfile);
}

void VideoLayoutEditor::write(Zone z, const LayoutZone& value)
{
    switch (z) {
    case Zone::trace: layout_.trace = value; break;
    case Zone::media: layout_.media = value; break;
    case Zone::profile: layout_.profile = value; break;
    }
    update();
    emit layoutEdited(layout_);
}

std::vector<VideoLayoutEditor::Zone> VideoLayoutEditor::shownZones() const
{
    // Back to front: painting follows this order and hit testing walks it in reverse, so the box
    // seen on top is the one grabbed.
    std::vector<Zone> zones{Zone::trace, Zone::media};
    if (layout_.profile)
        zones.push_back(Zone::profile);
    return zones;
}

QRectF VideoLayoutEditor::boxRect(Zone z) const
{
    const LayoutZone r = zone(z);
    const QSizeF c = canvasSize();
    return QRectF(c.width() * r.x, c.height() * r.y, c.width() * r.w, c.height() * r.h);
}

QPointF VideoLayoutEditor::handleCenter(Zone z) const
{
    // Laid inside the box's corner, then moved out so that it straddles it.
    const double inset = handleShift - handleDiameter / 2;
    // The inset is 7 - 9 = -2, so the centre lies 2 points inside the corner on both axes and the
    // circle reaches 7 points beyond it.
    return boxRect(z).bottomRight() + QPointF(inset, inset);
}

std::vector<QPointF> VideoLayoutEditor::placedTrace(const std::vector<QPointF>& points, QSizeF space)
{
    if (points.size() < 2)
        return {};
    // The extent is measured from 0, not from the smallest coordinate, so the centring is exact
    // only for a shape that touches both axes.
    double X = 0, Y = 0;
    for (const QPointF& p : points) {
        X = std::max(X, p.x());
        Y = std::max(Y, p.y());
    }
    // One scale for both axes keeps the shape's proportions; the 0.01 floor avoids dividing by
    // zero for a flat or upright line. A shape 1 wide and 0.5 high in 200 × 200 gets scale 200,
    // offset 0 across and 50 down.
    const double s = std::min(space.height() / std::max(Y, 0.01), space.width() / std::max(X, 0.01));
    const double ox = (space.width() - X * s) / 2, oy = (space.height() - Y * s) / 2;
    std::vector<QPointF> placed;
    placed.reserve(points.size());
    for (const QPointF& p : points)
        placed.emplace_back(p.x() * s + ox, p.y() * s + oy);
    return placed;
}

QPainterPath VideoLayoutEditor::tracePath(const ActivityFilm::TracePreview& trace, const QRectF& space)
{
    QPainterPath path;
    const std::vector<QPointF> placed = placedTrace(trace.points, space.size());
    // `placed` holds one point per input point, in order, so the trace's part starts still index
    // it. `last` is the part's final point, hence the inclusive loop.
    for (const auto& [first, last] : partRanges(placed.size(), trace.partStarts)) {
        path.moveTo(placed[first] + space.topLeft());
        for (std::size_t i = first + 1; i <= last; ++i)
            path.lineTo(placed[i] + space.topLeft());
    }
    return path;
}

void VideoLayoutEditor::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF canvas(0, 0, width(), height());
    QPainterPath clip;
    clip.addRoundedRect(canvas, 4, 4);
    p.setClipPath(clip);
    p.fillRect(canvas, QColor::fromRgbF(0.16f, 0.16f, 0.16f));

    for (Zone z : shownZones()) {
        const QRectF box = boxRect(z);
        const QColor colour = colourOf(z);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(colour, 0.14));
        p.drawRoundedRect(box, 6, 6);
        // Saved so that the clip to this box ends with its content; the border and tag below are
        // cut only by the canvas.
        p.save();
        // Intersecting keeps the rounded canvas clip in force as well; the default would replace
        // it.
        p.setClipRect(box, Qt::IntersectClip);
        if (z == Zone::trace) {
            const QPainterPath line = tracePath(trace_, box.adjusted(5, 5, -5, -5));
            if (!line.isEmpty()) {
                p.setPen(QPen(QColor(255, 59, 48), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p.setBrush(Qt::NoBrush);
                p.drawPath(line);
            }
        } else {
            const QIcon icon = Icons::named(z == Zone::media ? "photo" : "chart.xyaxis.line", withAlpha(colour, 0.7));
            // Three tenths of the shorter side, within 12 to 36: a side of 100 gives 30, one of 20
            // gives 12.
            const double side = std::clamp(std::min(box.width(), box.height()) * 0.3, 12.0, 36.0);
            const QRectF iconRect(box.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
            icon.paint(&p, iconRect.toAlignedRect());
        }
        p.restore();
        p.setPen(QPen(colour, 2));
        p.setBrush(Qt::NoBrush);
        // One point in, so that the 2-point pen stays within the box.
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 6, 6);

        // The tag.
        QFont tagFont = Style::systemFont(9, QFont::DemiBold);
        p.setFont(tagFont);
        const QFontMetricsF metrics(tagFont);
        const QString tag = tagOf(z);
        const QRectF tagRect(box.left() + 3, box.top() + 3, metrics.horizontalAdvance(tag) + 8, metrics.height() + 2);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(colour, 0.85));
        p.drawRoundedRect(tagRect, tagRect.height() / 2, tagRect.height() / 2);
        p.setPen(Qt::white);
        p.drawText(tagRect, Qt::AlignCenter, tag);
    }
    // The handles lie over every box, each straddling its box's corner.
    p.setClipping(false);
    p.setClipPath(clip);
    for (Zone z : shownZones()) {
        const QPointF c = handleCenter(z);
        const QRectF circle(c - QPointF(handleDiameter / 2, handleDiameter / 2), QSizeF(handleDiameter, handleDiameter));
        p.setPen(Qt::NoPen);
        p.setBrush(colourOf(z));
        p.drawEllipse(circle);
        Icons::named("arrow.down.right", QColor(Qt::white)).paint(&p, circle.adjusted(4, 4, -4, -4).toAlignedRect());
    }
    // Unclipped, or the rounded clip would cut into the frame's own antialiased edge. The
    // half-point inset keeps the 1-point pen inside the widget.
    p.setClipping(false);
    p.setPen(QPen(withAlpha(Style::secondaryColor(palette()), 0.4), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(canvas.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

void VideoLayoutEditor::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF at = event->position();
    const std::vector<Zone> zones = shownZones();
    // The handles first (they take priority), then the boxes, front to back.
    for (auto it = zones.rbegin(); it != zones.rend(); ++it)
        if (QLineF(at, handleCenter(*it)).length() <= handleDiameter / 2) {
            // `started` stays false until the pointer has moved far enough, so a plain click edits
            // nothing and `isDragging` stays false.
            drag_ = Drag{*it, true, at, zone(*it), false};
            return;
        }
    for (auto it = zones.rbegin(); it != zones.rend(); ++it)
        if (boxRect(*it).contains(at)) {
            drag_ = Drag{*it, false, at, zone(*it), false};
            return;
        }
}

void VideoLayoutEditor::mouseMoveEvent(QMouseEvent* event)
{
    if (!drag_)
        return;
    const QPointF at = event->position();
    const QPointF translation = at - drag_->origin;
    if (!drag_->started) {
        // Straight-line distance from the press: 6 across and 8 down make exactly 10, which starts
        // the drag.
        if (std::hypot(translation.x(), translation.y()) < layoutDragThreshold)
            return;
        drag_->started = true;
        // Taken again because `setLayout` may have changed the zone since the press.
        drag_->start = zone(drag_->zone);
    }
    const QSizeF c = canvasSize();
    LayoutZone z = zone(drag_->zone);
    if (drag_->resize) {
        // A resize follows the pointer itself, not the translation. On a canvas 480 wide, a zone
        // at x 0.6 with the pointer at 384 gets width 0.8 - 0.6 = 0.2.
        double w = std::max(at.x() / c.width() - z.x, smallestWidth);
        double h = std::max(at.y() / c.height() - z.y, smallestHeight);
        // Capped after the minimum, so the frame's edge wins: a zone at x 0.95 gets width 0.05,
        // although the smallest is 0.12.
        w = std::min(w, 1 - z.x);
        h = std::min(h, 1 - z.y);
        z.w = w;
        // Each axis is written by itself, so one mouse move emits `layoutEdited` twice, first with
        // the new width and the old height.
        write(drag_->zone, z);
        z.h = h;
        write(drag_->zone, z);
    } else {
        const LayoutZone& s = drag_->start;
        // Counted from the zone at the drag's start, so distance lost against an edge does not add
        // up and the box follows the pointer back. From x 0.5 with width 0.3, 144 points of 480
        // lead to 0.8, held at 0.7.
        const double x = bounded(s.x + translation.x() / c.width(), 1 - z.w);
        const double y = bounded(s.y + translation.y() / c.height(), 1 - z.h);
        z.x = x;
        write(drag_->zone, z);
        z.y = y;
        write(drag_->zone, z);
    }
}

// Nothing to commit here: each move has already handed out its change.
void VideoLayoutEditor::mouseReleaseEvent(QMouseEvent*) { drag_.reset(); }

} // namespace corvel
