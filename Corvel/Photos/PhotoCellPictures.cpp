/*
 * Paints the small images that photo cells are made of and hands out references to kept ones. The
 * cached kinds go through drawn(), which looks a key up in that kind's map and paints only when it
 * is missing. The keys leave out the square's side, fixed at construction, and the ratio, whose
 * change empties the maps. tile() stands apart: it uses no member and its result is not kept here.
 */
#include "Corvel/Photos/PhotoCellPictures.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "Corvel/Style/Icons.h"

namespace corvel {

namespace {

QColor black(double alpha)
{
    QColor c(Qt::black);
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

} // namespace

QImage PhotoCellPictures::tile(const QImage& picture, int side, qreal ratio)
{
    const int pixels = std::max(1, static_cast<int>(std::lround(side * ratio)));
    if (picture.isNull())
        return {};
    const QImage covering =
        picture.scaled(pixels, pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // The scaled picture fits one side and overhangs on the other, so the cut is centred: 400 by
    // 300 for 100 pixels becomes 133 by 100, cut from x = 16. The conversion gives the 32-bit
    // pixels the loop below writes to.
    QImage cut = covering
                     .copy((covering.width() - pixels) / 2, (covering.height() - pixels) / 2, pixels, pixels)
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The rounded corners' antialiased coverage, worked out for the corners'
    // pixels alone rather than by clipping every pixel of the tile to a path.
    const double r = cornerRadius * ratio;
    // Rounded up so that partly covered pixels are visited: at ratio 1.25 the radius is 7.5 and
    // the corner 8 pixels.
    const int corner = static_cast<int>(std::ceil(r));
    for (int y = 0; y < pixels; ++y) {
        const bool top = y < corner;
        const bool bottom = y >= pixels - corner;
        if (!top && !bottom)
            continue;
        auto* line = reinterpret_cast<QRgb*>(cut.scanLine(y));
        // Distance from the pixel's centre to the centre of the corner's circle, positive towards
        // the edge; dx is the same across.
        const double dy = top ? r - (y + 0.5) : (y + 0.5) - (pixels - r);
        for (int x = 0; x < pixels; ++x) {
            const bool left = x < corner;
            if (!left && x < pixels - corner)
                continue;
            const double dx = left ? r - (x + 0.5) : (x + 0.5) - (pixels - r);
            if (dx <= 0 || dy <= 0)
                continue;
            // The half pixel spreads the edge over one pixel. With r = 6, pixel (1, 1) lies 6.36
            // from the centre and keeps about 0.14; pixel (0, 0), at 7.78, becomes transparent.
            const double coverage = std::clamp(r - std::hypot(dx, dy) + 0.5, 0.0, 1.0);
            const QRgb p = line[x];
            const auto scaled = [coverage](int channel) { return static_cast<int>(std::lround(channel * coverage)); };
            // The colours are premultiplied, so they must shrink along with the alpha.
            line[x] = qRgba(scaled(qRed(p)), scaled(qGreen(p)), scaled(qBlue(p)), scaled(qAlpha(p)));
        }
    }
    cut.setDevicePixelRatio(ratio);
    return cut;
}

void PhotoCellPictures::setRatio(qreal ratio)
{
    if (ratio == ratio_)
        return;
    ratio_ = ratio;
    // No key holds the ratio, so a map left uncleared would go on giving images of the old size.
    // References handed out earlier end here.
    waiting_.clear();
    filled_.clear();
    frames_.clear();
    badges_.clear();
    capsules_.clear();
}

// The key must hold whatever `draw` depends on, or two different pictures would share one entry.
// References stay valid as entries are added, since std::map does not move its nodes.
template <typename Key, typename Draw>
const QImage& PhotoCellPictures::drawn(std::map<Key, QImage>& cache, const Key& key, QSize points, Draw draw)
{
    auto [it, made] = cache.try_emplace(key);
    if (made) {
        QImage image(std::max(1, static_cast<int>(std::lround(points.width() * ratio_))),
                     std::max(1, static_cast<int>(std::lround(points.height() * ratio_))),
                     QImage::Format_ARGB32_Premultiplied);
        // Set before the painter opens, so that `draw` works in points at any ratio.
        image.setDevicePixelRatio(ratio_);
        image.fill(Qt::transparent);
        {
            // The painter must be finished before the image is moved into the cache, hence its own
            // block.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            draw(p);
        }
        it->second = std::move(image);
    }
    return it->second;
}

void PhotoCellPictures::fillSquare(QPainter& p, const QColor& fill) const
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, side_, side_), cornerRadius, cornerRadius);
    p.fillPath(shape, fill);
}

const QImage& PhotoCellPictures::filled(const QColor& fill)
{
    return drawn(filled_, fill.rgba(), QSize(side_, side_), [&](QPainter& p) { fillSquare(p, fill); });
}

const QImage& PhotoCellPictures::waiting(const QColor& fill, const QColor& ring)
{
    return drawn(waiting_, std::tuple{fill.rgba(), ring.rgba()}, QSize(side_, side_), [&](QPainter& p) {
        fillSquare(p, fill);
        // A small still progress indicator: an open ring in the middle.
        QPen pen(ring, 2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const int middle = (side_ - 1) / 2;
        // Angles are in sixteenths of a degree, counter-clockwise from three o'clock: the arc
        // starts at the top and leaves the upper right quarter open.
        p.drawArc(QRectF(middle - 7, middle - 7, 14, 14), 90 * 16, 270 * 16);
    });
}

const QImage& PhotoCellPictures::frame(const QColor& stroke)
{
    return drawn(frames_, stroke.rgba(), QSize(side_, side_), [&](QPainter& p) {
        p.setPen(QPen(stroke, 1));
        p.setBrush(Qt::NoBrush);
        // Inset by half the pen's width, so the whole line falls inside the image instead of
        // losing its outer half.
        p.drawRoundedRect(QRectF(0, 0, side_, side_).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    });
}

const QImage& PhotoCellPictures::badge(std::string_view symbol, int diameter, int glyphSide, const QColor& disc,
                                       const QColor& glyph, double opacity)
{
    // Opacity is kept in thousandths, so 0.85 becomes 850 and the key compares whole numbers.
    const BadgeKey key{std::string(symbol), diameter, glyphSide, disc.rgba(), glyph.rgba(),
                       static_cast<int>(std::lround(opacity * 1000))};
    return drawn(badges_, key, QSize(diameter, diameter), [&](QPainter& p) {
        p.setOpacity(opacity);
        p.setPen(Qt::NoPen);
        p.setBrush(disc);
        p.drawEllipse(QRect(0, 0, diameter, diameter));
        const int middle = (diameter - 1) / 2;
        // For a disc of 20 and a glyph of 12, middle is 9 and the box starts at 4, leaving 4
        // points on each side.
        const QRect box(middle - glyphSide / 2 + 1, middle - glyphSide / 2 + 1, glyphSide, glyphSide);
        Icons::named(symbol, glyph).paint(&p, box);
    });
}

int PhotoCellPictures::capsuleWidth(const QString& text, const QFont& font)
{
    // Margin, glyph, gap, text, margin. The first three make the 14 at which capsule() starts its
    // text, so they change together.
    return 4 + 8 + 2 + QFontMetrics(font).horizontalAdvance(text) + 4;
}

const QImage& PhotoCellPictures::capsule(const QString& text, const QFont& font)
{
    const int w = capsuleWidth(text, font);
    // The width needs no place in the key, as it follows from the text and the font.
    return drawn(capsules_, std::tuple{text, font.key()}, QSize(w, 15), [&](QPainter& p) {
        const QRect capsule(0, 0, w, 15);
        p.setPen(Qt::NoPen);
        p.setBrush(black(0.55));
        p.drawRoundedRect(capsule, 7.5, 7.5);
        Icons::named("play.fill", Qt::white).paint(&p, QRect(capsule.left() + 4, capsule.center().y() - 3, 8, 8));
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(capsule.left() + 14, capsule.top(), w - 14, capsule.height()), Qt::AlignVCenter, text);
    });
}

} // namespace corvel
