#pragma once
// The pictures the cells of the photo grid are made of, each drawn once at the
// pixel ratio painted and then only copied: the square without its picture
// (fill and still progress ring), the square's fill and its frame, the badges
// (a disc and its glyph), the video's duration capsule, and an item's picture
// cut to the rounded square. Drawing every cell's antialiased shapes and SVG
// glyphs afresh cost most of a paint of a long grid (and Qt's raster engine
// hands each long shape to its thread pool and waits for it); a copy of a
// premultiplied image at a whole position is a plain blend.
//
// `tile` is pure and may run on any thread; the rest is main thread only (the
// glyphs come from `Icons`).

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <map>
#include <string>
#include <string_view>
#include <tuple>

class QPainter;

namespace corvel {

class PhotoCellPictures {
public:
    /// Corner radius of a cell's square, in points.
    static constexpr double cornerRadius = 6;

    /// The picture in aspect fill, cut by the rounded square of `side` points
    /// (antialiased edge), at `ratio` device pixels per point. Any thread.
    static QImage tile(const QImage& picture, int side, qreal ratio);

    explicit PhotoCellPictures(int side) : side_(side) {}

    /// The ratio of the pictures handed out; another one drops them all.
    void setRatio(qreal ratio);
    qreal ratio() const noexcept { return ratio_; }

    /// The square filled with `fill`, its open progress ring in `ring`.
    const QImage& waiting(const QColor& fill, const QColor& ring);
    /// The square filled with `fill`: what shows at a picture's antialiased edge.
    const QImage& filled(const QColor& fill);
    /// The square's one-point outline.
    const QImage& frame(const QColor& stroke);
    /// A disc of `diameter` points with the symbol's glyph of `glyphSide` points,
    /// both drawn at `opacity` (the glyph's box as the grid always placed it).
    const QImage& badge(std::string_view symbol, int diameter, int glyphSide, const QColor& disc, const QColor& glyph,
                        double opacity = 1.0);
    /// The video's capsule: a play glyph and `text` in `font`, white on translucent black,
    /// `capsuleWidth` points wide and 15 high.
    const QImage& capsule(const QString& text, const QFont& font);
    static int capsuleWidth(const QString& text, const QFont& font);

private:
    /// The picture of `key`, drawn the first time on a transparent image of `points` at the ratio.
    template <typename Key, typename Draw>
    const QImage& drawn(std::map<Key, QImage>& cache, const Key& key, QSize points, Draw draw);
    void fillSquare(QPainter& p, const QColor& fill) const;

    using BadgeKey = std::tuple<std::string, int, int, QRgb, QRgb, int>;

    int side_;
    qreal ratio_ = 1;
    std::map<std::tuple<QRgb, QRgb>, QImage> waiting_;
    std::map<QRgb, QImage> filled_;
    std::map<QRgb, QImage> frames_;
    std::map<BadgeKey, QImage> badges_;
    std::map<std::tuple<QString, QString>, QImage> capsules_;
};

} // namespace corvel
