/*
 * Paints each marker into a fresh transparent image and keeps nothing between calls. The painters
 * take their surface from canvas(), which carries the pixel ratio, so all their coordinates are in
 * points. Glyphs are recoloured by tinted(), measured by pointSize() and scaled by the smaller of
 * the two side ratios, so that they fit their square undistorted. waypointImage() picks among a
 * text badge, a small dot and a disc with a symbol.
 */
#include "CorvelMapKit/View/MarkerImages.h"

#include <algorithm>
#include <cmath>

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include "CorvelMapKit/MapTrackPalette.h"
#include "CorvelMapKit/View/SystemColors.h"

namespace corvel::MarkerImages {

namespace {

QImage canvas(double w, double h, double dpr)
{
    // Rounded up so that a fractional size loses no edge: 19 points at ratio 1.25 are 23.75
    // pixels, so 24 are made.
    QImage image(static_cast<int>(std::ceil(w * dpr)), static_cast<int>(std::ceil(h * dpr)),
                 QImage::Format_ARGB32_Premultiplied);
    // Set before a painter opens on the image, which then maps points to pixels by itself.
    image.setDevicePixelRatio(dpr);
    // A new QImage holds uninitialised pixels.
    image.fill(Qt::transparent);
    return image;
}

// The glyph's shape in one colour, whatever colour it came in.
QImage tinted(const QImage& glyph, const QColor& color)
{
    // Painting needs an alpha channel to read the shape from. The work is done on a copy, so the
    // caller's glyph keeps its colour.
    QImage out = glyph.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    // SourceIn keeps the new colour only as far as the pixel beneath was opaque, so soft edges
    // stay soft.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The painter counts in points, so the pixel size is divided by the ratio: 34 pixels at ratio
    // 2 are filled as 17 points.
    p.fillRect(QRectF(QPointF(0, 0), QSizeF(out.size()) / out.devicePixelRatio()), color);
    return out;
}

QFont boldFont(double size)
{
    QFont f = QGuiApplication::font();
    f.setPointSizeF(size);
    f.setBold(true);
    return f;
}

} // namespace

QColor accent() { return SystemColors::blue(); }

// An image 92 pixels wide at ratio 2 measures 46 points.
QSizeF pointSize(const QImage& image) { return QSizeF(image.size()) / image.devicePixelRatio(); }

QImage highlight(double dpr)
{
    QImage image = canvas(16, 16, dpr);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(1, 1, 14, 14));
    p.setBrush(SystemColors::red());
    p.drawEllipse(QRectF(3, 3, 10, 10));
    return image;
}

QImage photoThumbnail(const QImage& photo, bool isVideo, double dpr)
{
    QImage image = canvas(46, 46, dpr);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(0, 0, 46, 46), 8, 8);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(2, 2, 42, 42), 6, 6);
    p.save();
    // The clip cuts the photo to the rounded square; restore() lifts it again before the video
    // mark is drawn.
    p.setClipPath(clip);
    if (!photo.isNull() && photo.width() > 0 && photo.height() > 0) {
        const QSizeF size = pointSize(photo);
        // The larger ratio makes the photo cover the square and overflow on its longer side. A
        // photo of 84 × 42 points gets max(0.5, 1) = 1 and is drawn from x = -19 to 65, so the
        // clip takes 21 points off each side.
        const double scale = std::max(42 / size.width(), 42 / size.height());
        const QSizeF drawn = size * scale;
        p.drawImage(QRectF(23 - drawn.width() / 2, 23 - drawn.height() / 2, drawn.width(), drawn.height()), photo);
    } else {
        p.fillRect(QRectF(2, 2, 42, 42), SystemColors::gray());
    }
    p.restore();
    if (isVideo) {
        p.setBrush(QColor::fromRgbF(0, 0, 0, 0.55f));
        p.drawEllipse(QRectF(15, 15, 16, 16));
        p.setBrush(Qt::white);
        const QPointF tri[] = {{20, 19}, {20, 27}, {27, 23}};
        p.drawPolygon(tri, 3);
    }
    return image;
}

QImage labelBadge(const QString& text, const QColor& fill, double h, double fontSize, double dpr)
{
    const QFont font = boldFont(fontSize);
    const QFontMetricsF metrics(font);
    const double tw = metrics.horizontalAdvance(text);
    const double th = metrics.height();
    // Six points of room on each side of the text, but never narrower than h + 2: at height 20 a
    // text 5 wide gives max(22, 17) = 22.
    const double w = std::max(h + 2, tw + 12);
    QImage image = canvas(w, h, dpr);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setBrush(fill);
    p.setPen(QPen(Qt::white, 1.5));
    // The stroke straddles the path, 0.75 outside it, so an inset of 0.9 keeps the whole border on
    // the canvas.
    p.drawRoundedRect(QRectF(0.9, 0.9, w - 1.8, h - 1.8), 6, 6);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF((w - tw) / 2, (h - th) / 2, tw, th), Qt::AlignCenter, text);
    return image;
}

QImage waypointImage(RouteWaypoint::Role role, bool isDeparture, bool isArrival, bool isSelected,
                     std::optional<int> stageIndex, const std::optional<QString>& label, double dpr,
                     const GlyphSource& glyphs)
{
    using Role = RouteWaypoint::Role;
    // A stage number goes before every other look, departure and arrival included. Numbers count
    // from 1 and the palette from 0: stage 1 reads "J1" in colour 0.
    if (stageIndex)
        return labelBadge(QStringLiteral("J%1").arg(*stageIndex),
                          isSelected ? accent() : MapTrackPalette::paletteColor(*stageIndex - 1), 20, 11, dpr);
    // Only points of interest and shaping points that are not an end of the route show their
    // label; in the other cases a label is ignored and the drawing goes on below.
    if (!isDeparture && !isArrival && label) {
        if (role == Role::poi)
            return labelBadge(*label, isSelected ? accent() : SystemColors::orange(), 20, 11, dpr);
        if (role == Role::shaping)
            return labelBadge(*label, isSelected ? accent() : SystemColors::gray(), 16, 9, dpr);
    }
    QColor color;
    // Selection decides before the ends do: a selected departure has the accent colour, an
    // unselected one is green whatever its role.
    if (isDeparture || isArrival || isSelected)
        color = isSelected ? accent() : SystemColors::green();
    else
        color = role == Role::shaping ? SystemColors::gray() : role == Role::poi ? SystemColors::orange() : SystemColors::green();

    // A shaping point at either end of the route skips this dot and gets the full disc with its
    // flag.
    if (role == Role::shaping && !isDeparture && !isArrival) {
        QImage image = canvas(8, 8, dpr);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(0, 0, 8, 8));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 1));
        // Inset by 0.6 for a pen 1 wide, so the ring's outer edge stays 0.1 inside the image.
        p.drawEllipse(QRectF(0.6, 0.6, 6.8, 6.8));
        return image;
    }
    QImage image = canvas(19, 19, dpr);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform); // glyphs are scaled
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(0, 0, 19, 19));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 1.2));
    p.drawEllipse(QRectF(0.8, 0.8, 17.4, 17.4));
    // Arrival is tested first, so a waypoint that is both departure and arrival shows the
    // chequered flag.
    const QString symbol = isArrival ? QStringLiteral("flag.checkered")
        : isDeparture                ? QStringLiteral("flag.2.crossed.fill")
        : role == Role::stageStop    ? QStringLiteral("flag.fill")
                                     : QStringLiteral("mappin");
    // The source is empty by default, and calling an empty std::function throws.
    if (glyphs) {
        const QImage glyph = glyphs(symbol, waypointGlyphSize, dpr);
        if (!glyph.isNull()) {
            const QImage white = tinted(glyph, Qt::white);
            const QSizeF g = pointSize(glyph);
            // The smaller ratio fits the whole glyph: one of 22 × 11 points is halved to 11 × 5.5
            // and drawn at (4, 6.75), around the disc's centre at 9.5.
            const double scale = std::min(waypointGlyphSize / g.width(), waypointGlyphSize / g.height());
            const QSizeF s = g * scale;
            p.drawImage(QRectF(9.5 - s.width() / 2, 9.5 - s.height() / 2, s.width(), s.height()), white);
        }
    }
    return image;
}

QImage enlarged(const QImage& image)
{
    // The finished pixels are stretched, not drawn anew, and the ratio is kept: 19 points become
    // 28.5, which is 57 pixels at ratio 2.
    const QSizeF size = pointSize(image) * 1.5;
    QImage out = canvas(size.width(), size.height(), image.devicePixelRatio());
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(QPointF(0, 0), size), image);
    return out;
}

QImage balloon(const QColor& tint, const QImage& glyph, double dpr)
{
    QImage image = canvas(26, 34, dpr);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform); // glyphs are scaled
    QPainterPath shape;
    shape.addEllipse(QRectF(1, 1, 24, 24));
    QPainterPath pointer;
    pointer.addPolygon(QPolygonF({QPointF(6, 20), QPointF(13, 33), QPointF(20, 20), QPointF(6, 20)}));
    // United into one outline, so the white stroke runs round the balloon and does not cross it
    // where disc and pointer overlap.
    shape = shape.united(pointer);
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(tint);
    p.drawPath(shape);
    if (!glyph.isNull()) {
        const QSizeF g = pointSize(glyph);
        const double scale = std::min(balloonGlyphSize / g.width(), balloonGlyphSize / g.height());
        const QSizeF s = g * scale;
        // Centred on the disc at (13, 13), not on the image, whose middle lies lower at y = 17.
        p.drawImage(QRectF(13 - s.width() / 2, 13 - s.height() / 2, s.width(), s.height()), tinted(glyph, Qt::white));
    }
    return image;
}

QImage crosshair(const QImage& symbol, double dpr)
{
    constexpr double w = 48, mid = 24;
    QImage image = canvas(w, w, dpr);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform); // glyphs are scaled
    p.setPen(QPen(SystemColors::red(), 1.5));
    // On each axis the arms run from 0 to 20 and from 28 to 48, leaving the middle free for the
    // dot of radius 2.
    const QLineF arms[] = {{mid - w / 2, mid, mid - 4, mid}, {mid + 4, mid, mid + w / 2, mid},
                           {mid, mid - w / 2, mid, mid - 4}, {mid, mid + 4, mid, mid + w / 2}};
    p.drawLines(arms, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(SystemColors::red());
    p.drawEllipse(QRectF(mid - 2, mid - 2, 4, 4));
    if (!symbol.isNull()) {
        // The icon sits beside the centre, 17 points square, so the centre stays clear,
        // in the crosshair's red whatever colour it came in.
        const QImage red = tinted(symbol, SystemColors::red());
        const QSizeF s = pointSize(red);
        const double scale = std::min(crosshairGlyphSize / s.width(), crosshairGlyphSize / s.height());
        // Placed by its lower left corner, 7 right of the centre and 5 above it: a symbol 17
        // points square covers x 31 to 48 and y 2 to 19, just inside the image.
        p.drawImage(QRectF(mid + 7, mid - 5 - s.height() * scale, s.width() * scale, s.height() * scale), red);
    }
    return image;
}

QImage dot(const QColor& fill, double diameter, const QColor& outline, double outlineWidth, double dpr)
{
    // Half the outline lies outside the diameter on each side, and 1 point more is left as a
    // margin: diameter 10 with an outline of 2 gives a side of 14.
    const double side = diameter + outlineWidth + 2;
    QImage image = canvas(side, side, dpr);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Width 0 needs no pen at all, since Qt draws a pen of width 0 as a line one pixel thin.
    p.setPen(outlineWidth > 0 ? QPen(outline, outlineWidth) : QPen(Qt::NoPen));
    p.setBrush(fill);
    p.drawEllipse(QPointF(side / 2, side / 2), diameter / 2, diameter / 2);
    return image;
}

QImage symbolBadge(const QImage& glyph, const QColor& tint, const QString& title, const QFont& font, double dpr)
{
    constexpr double radius = 14, glyphSide = 20, titleWidth = 120, titleHeight = 18;
    // The title's band under the disc is mirrored above it, which keeps the disc at the centre.
    const double half = title.isEmpty() ? radius + 1 : radius + 2 + titleHeight + 1;
    const double width = title.isEmpty() ? 2 * radius + 2 : titleWidth + 2;
    QImage image = canvas(width, 2 * half, dpr);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    const QPointF c(width / 2, half);
    p.setPen(QPen(QColor(0, 0, 0, 60), 1));
    p.setBrush(Qt::white);
    p.drawEllipse(c, radius, radius);
    if (!glyph.isNull()) {
        const QSizeF s = pointSize(glyph);
        const double scale = std::min(glyphSide / s.width(), glyphSide / s.height());
        const QSizeF fitted(s.width() * scale, s.height() * scale);
        p.drawImage(QRectF(c.x() - fitted.width() / 2, c.y() - fitted.height() / 2, fitted.width(), fitted.height()),
                    tinted(glyph, tint));
    }
    if (!title.isEmpty()) {
        QFont f = font;
        f.setBold(true);
        p.setFont(f);
        // With a title the centre is at y = 35, so the band runs from 51 to 69 and the halo,
        // shifted by 1, ends at the image's edge of 70.
        const QRectF text(c.x() - titleWidth / 2, c.y() + radius + 2, titleWidth, titleHeight);
        p.setPen(QColor(255, 255, 255, 230));
        // Four light copies, one toward each corner, go down first so that the dark text lies on
        // top of its halo.
        for (int dx : {-1, 1})
            for (int dy : {-1, 1})
                p.drawText(text.translated(dx, dy), Qt::AlignHCenter | Qt::AlignTop, title);
        p.setPen(QColor(30, 30, 30));
        p.drawText(text, Qt::AlignHCenter | Qt::AlignTop, title);
    }
    return image;
}

} // namespace corvel::MarkerImages
