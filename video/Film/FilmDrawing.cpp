/*
 * Paints the film's overlays and cards with QPainter. The geometry of text, cards, labels and
 * insets comes ready in layout records or from the layout functions called here; this code fills
 * it in, back to front, with its own lengths multiplied by the scale `s`. Functions given a
 * painter draw on the caller's image, rely on its antialiasing setting and may leave its pen,
 * brush or font changed. Those that return an image set up a painter of their own. Fading is
 * mostly done through the alpha of each colour.
 */
#include "video/Film/FilmDrawing.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainterPath>


namespace corvel {

namespace FilmPalette {

QColor red() { return {255, 59, 48}; }
QColor orange() { return {255, 149, 0}; }
QColor gray() { return {142, 142, 147}; }
QColor cyan() { return {50, 173, 230}; }
QColor indigo() { return {88, 86, 214}; }
QColor teal() { return {48, 176, 199}; }

QColor white(double level, double alpha)
{
    // `level` must lie between 0 and 1, as only alpha is clamped: 0.85 gives 217 in each channel.
    const int v = static_cast<int>(std::lround(level * 255));
    QColor c(v, v, v);
    c.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

QColor of(TrackPOI::Kind kind)
{
    switch (kind) {
    case TrackPOI::Kind::city: return cyan();
    case TrackPOI::Kind::pass: return orange();
    case TrackPOI::Kind::summit: return indigo();
    case TrackPOI::Kind::other: return gray();
    }
    // Reached only by a value outside the enumeration, which is drawn like `other`.
    return gray();
}

} // namespace FilmPalette

namespace Film {

namespace {

QColor withAlpha(QColor c, double alpha)
{
    // Multiplies the colour's own alpha rather than replacing it, so a translucent colour stays
    // translucent at full opacity.
    c.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0) * c.alphaF()));
    return c;
}

using FilmPalette::white;

void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& colour)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, colour);
}

} // namespace

void drawFilmText(QPainter& painter, const FilmText& text)
{
    // The box's lower edge takes the descent: the baseline stands that far above it.
    const QFont font = unboundFont(text.font);
    painter.setFont(font);
    painter.setPen(text.colour);
    painter.drawText(QPointF(text.box.x(), text.box.bottom() - QFontMetricsF(font).descent()), text.text);
}

QImage newFrameImage(int width, int height)
{
    // The pixels are not initialised: whoever takes the image must fill it or draw over all of it.
    QImage image(width, height, QImage::Format_RGB32);
    // 2835 dots a metre is 72 dots an inch, so a font sized in points has as many pixels as
    // points, whatever the screen's resolution.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    return image;
}

void drawMarker(QPainter& painter, QPointF p, double s)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // The white disc goes first: the smaller red one over it leaves a ring 2 × `s` wide.
    painter.drawEllipse(p, 11 * s, 11 * s);
    painter.setBrush(FilmPalette::red());
    painter.drawEllipse(p, 9 * s, 9 * s);
}

void drawHud(QPainter& painter, const HudLayout& layout, double s)
{
    // Without lines there must be no empty dark box on the picture.
    if (layout.lines.empty())
        return;
    fillRounded(painter, layout.box, 10 * s, QColor(0, 0, 0, 128));
    for (const FilmText& line : layout.lines)
        drawFilmText(painter, line);
}

// Lays the lines out and draws them in one call. The box returned is the area covered, and nothing
// is returned when the HUD had no line to show.
std::optional<QRectF> drawHud(QPainter& painter, const Hud& hud, double s, double bottom)
{
    const HudLayout layout = hudColumn(hudLines(hud), s, 20 * s, bottom);
    if (layout.lines.empty())
        return std::nullopt;
    drawHud(painter, layout, s);
    return layout.box;
}

void drawProfileOverlay(QPainter& painter, const ProfileOverlay& o, double s)
{
    // The picture goes first, since it would cover the indicator. The two halves can also be
    // called separately, the picture being the same wherever the indicator stands.
    drawProfilePicture(painter, o);
    drawProfileIndicator(painter, o, s);
}

void drawProfilePicture(QPainter& painter, const ProfileOverlay& o) { painter.drawImage(o.rect, o.image); }

void drawProfileIndicator(QPainter& painter, const ProfileOverlay& o, double s)
{
    QPen pen(white(1, 0.85), 1.5 * s);
    painter.setPen(pen);
    // The line stops `pad` short of the picture's lower and upper edges.
    painter.drawLine(QPointF(o.indicatorX, o.rect.bottom() - o.pad), QPointF(o.indicatorX, o.rect.y() + o.pad));
    const QPointF c(o.indicatorX, o.indicatorY);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(c, 5.5 * s, 5.5 * s);
    painter.setBrush(FilmPalette::red());
    painter.drawEllipse(c, 4 * s, 4 * s);
}

void drawPOILabels(QPainter& painter, const std::vector<POILabel>& labels, double s)
{
    for (const POILabel& label : labels) {
        const double alpha = label.opacity;
        // Every part of a label fades with its opacity, expected between 0 and 1. The shade's
        // alpha is 158 at full opacity and 79 at one half.
        const QColor shade(0, 0, 0, static_cast<int>(std::lround(255 * 0.62 * alpha)));
        // A label with a banner is drawn as one even if it also has a pill; with neither, nothing
        // is drawn.
        if (const auto& b = label.banner) {
            fillRounded(painter, b->banner, 14 * s, shade);
            // The orange edge follows the banner's rounded corners rather than stand out of them.
            QPainterPath shape;
            shape.addRoundedRect(b->banner, 14 * s, 14 * s);
            painter.save();
            // This clip replaces the painter's current one, so the save and restore around it are
            // needed to bring that back for the texts and the next labels.
            painter.setClipPath(shape);
            painter.fillRect(QRectF(b->banner.x(), b->banner.y(), 5 * s, b->banner.height()),
                             withAlpha(FilmPalette::orange(), alpha));
            painter.restore();
            // The label is const and its layout may serve again, so the faded colour is put on a
            // copy.
            FilmText nameText = b->name;
            nameText.colour = white(1, alpha);
            drawFilmText(painter, nameText);
            if (b->altitude) {
                FilmText alt = *b->altitude;
                alt.colour = white(0.85, alpha);
                drawFilmText(painter, alt);
            }
        } else if (const auto& p = label.pill) {
            const QRectF& pill = p->pill;
            // Half the height as radius makes both ends half circles.
            const double radius = pill.height() / 2;
            fillRounded(painter, pill, radius, shade);
            QPainterPath outline;
            outline.addRoundedRect(pill, radius, radius);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(withAlpha(FilmPalette::of(label.kind), alpha), 1.5 * s));
            painter.drawPath(outline);
            FilmText text = p->name;
            text.colour = white(1, alpha);
            drawFilmText(painter, text);
        }
    }
}

namespace {

/// A transparent square image of `side` pixels, rounded up, for a marker drawn about its centre.
QImage markerCanvas(double side)
{
    // Rounding up keeps the marker from being cut at a fractional scale, and the minimum of 1
    // avoids a null image, which cannot be painted on: a side of 13.2 gives 14 pixels.
    const int n = std::max(1, static_cast<int>(std::ceil(side)));
    QImage image(n, n, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

QImage mediaBadgeImage(const QImage& thumbnail, bool isVideo, double s)
{
    QImage image = markerCanvas(40 * s);
    // Taken from the real image size, which may be larger than 40 × `s` after rounding, so that
    // the badge stays centred.
    const QPointF c(image.width() / 2.0, image.height() / 2.0);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF outer(c.x() - 20 * s, c.y() - 20 * s, 40 * s, 40 * s);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(outer, 7 * s, 7 * s);
    // The inset of 2 × `s` leaves the white border, and the inner radius is smaller by as much, so
    // the border keeps its width round the corners.
    const QRectF inner = outer.adjusted(2 * s, 2 * s, -2 * s, -2 * s);
    QPainterPath clip;
    clip.addRoundedRect(inner, 5 * s, 5 * s);
    painter.save();
    painter.setClipPath(clip);
    if (thumbnail.isNull() || thumbnail.width() <= 0 || thumbnail.height() <= 0) {
        painter.fillRect(inner, FilmPalette::gray());
    } else {
        // The larger ratio fills the square and the clip cuts the excess. At scale 1 the square is
        // 36 wide: a 160 × 90 thumbnail is scaled by 0.4 to 64 × 36 and loses 14 on each side.
        const double scale = std::max(inner.width() / thumbnail.width(), inner.height() / thumbnail.height());
        const QSizeF size(thumbnail.width() * scale, thumbnail.height() * scale);
        painter.drawImage(QRectF(c.x() - size.width() / 2, c.y() - size.height() / 2, size.width(), size.height()),
                          thumbnail);
    }
    // Ends the clip to the thumbnail before the video sign is drawn. The pen was turned off before
    // the save, so the sign has no outline either.
    painter.restore();
    if (isVideo) {
        painter.setBrush(QColor(0, 0, 0, 140));
        painter.drawEllipse(c, 7 * s, 7 * s);
        const QPointF tri[3] = {c + QPointF(-2.5 * s, 3.5 * s), c + QPointF(-2.5 * s, -3.5 * s),
                                c + QPointF(3.5 * s, 0)};
        painter.setBrush(Qt::white);
        painter.drawPolygon(tri, 3);
    }
    return image;
}

QImage poiDiamondImage(const QColor& colour, double s)
{
    // The diamond is 16 × `s` across and half of its outline's width falls outside on each side,
    // which makes 18 × `s`; two more pixels leave room for smoothed edges.
    QImage image = markerCanvas(18 * s + 2);
    const QPointF c(image.width() / 2.0, image.height() / 2.0);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF diamond[4] = {c + QPointF(0, -8 * s), c + QPointF(8 * s, 0), c + QPointF(0, 8 * s),
                                c + QPointF(-8 * s, 0)};
    painter.setBrush(colour);
    painter.setPen(QPen(Qt::white, 2 * s));
    painter.drawPolygon(diamond, 4);
    return image;
}

void drawInset(QPainter& painter, const QImage& picture, const QRectF& zone, double s, double opacity, double zoom,
               double offsetX, double offsetY)
{
    const QRectF rect = insetPictureRect(picture.size(), zone, s);
    painter.save();
    if (zoom != 1 || offsetX != 0 || offsetY != 0) {
        const QPointF c = zone.center();
        // Qt applies these to a point from the last to the first: centre to the origin, zoom, then
        // back with the offset. With the centre at (100, 50), a zoom of 2 and an offset of (10,
        // 0), the point (110, 50) lands on (130, 50).
        painter.translate(c.x() + offsetX, c.y() + offsetY);
        painter.scale(zoom, zoom);
        painter.translate(-c.x(), -c.y());
    }
    // The dark shape reaches 3 × `s` beyond the white frame drawn next, so it shows as a soft edge
    // around it.
    fillRounded(painter, rect.adjusted(-7 * s, -7 * s, 7 * s, 7 * s), 14 * s,
                QColor(0, 0, 0, static_cast<int>(std::lround(255 * 0.4 * std::clamp(opacity, 0.0, 1.0)))));
    fillRounded(painter, rect.adjusted(-4 * s, -4 * s, 4 * s, 4 * s), 12 * s, white(1, opacity));
    QPainterPath clip;
    clip.addRoundedRect(rect, 9 * s, 9 * s);
    // Intersecting keeps any clip the caller has set, so the picture cannot spill out of it.
    painter.setClipPath(clip, Qt::IntersectClip);
    // Set only now, for the picture: the two shapes above carry the opacity in their colours and
    // would fade twice.
    painter.setOpacity(std::clamp(opacity, 0.0, 1.0));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, picture);
    painter.restore();
}

QImage aspectFill(const QImage& source, int width, int height)
{
    QImage out = newFrameImage(width, height);
    out.fill(Qt::black);
    // The minimum of 1 avoids a division by zero for a null source, which leaves the frame black.
    const double sx = static_cast<double>(width) / std::max(source.width(), 1);
    const double sy = static_cast<double>(height) / std::max(source.height(), 1);
    // The larger ratio covers the frame, and the overflow is cut equally on both sides. A 1000 ×
    // 1000 source in 1920 × 1080 grows to 1920 × 1920 and starts at y = -420.
    const double k = std::max(sx, sy);
    const QSizeF size(source.width() * k, source.height() * k);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF((width - size.width()) / 2, (height - size.height()) / 2, size.width(), size.height()),
                      source);
    return out;
}

QImage renderCard(const QImage& background, const std::string& title, const std::optional<std::string>& subtitle,
                  const std::vector<VideoSummaryLine>& lines, double s, int width, int height,
                  const std::optional<std::string>& footer)
{
    QImage image = newFrameImage(width, height);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Stretched to the whole card without keeping its proportions, so the background should
    // already have the card's shape, as aspectFill gives it.
    painter.drawImage(QRectF(0, 0, width, height), background);
    // Darkens the background by 60% before the panel adds its own shade, so that the light texts
    // stay readable on a bright picture.
    painter.fillRect(QRectF(0, 0, width, height), QColor(0, 0, 0, 153));

    const CardLayout l = cardLayout(title, subtitle, lines, s, width, height, footer);
    fillRounded(painter, l.panel, 22 * s, QColor(0, 0, 0, 115));
    QPainterPath outline;
    outline.addRoundedRect(l.panel, 22 * s, 22 * s);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(white(1, 0.12), 1.5 * s));
    painter.drawPath(outline);
    if (l.separator)
        painter.fillRect(*l.separator, white(1, 0.18));
    // The texts come last, over the panel, its outline and the separator, at the places the layout
    // gave them.
    for (const FilmText& text : l.texts)
        drawFilmText(painter, text);
    painter.end();
    return image;
}

} // namespace Film
} // namespace corvel
