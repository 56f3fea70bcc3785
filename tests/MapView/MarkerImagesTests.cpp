/*
 * Draws map markers at pixel ratios 1 and 2 and checks their size in points and the colour of
 * single sampled pixels, so no reference pictures are needed. Expected badge widths are measured
 * with the application's font, which needs a running QGuiApplication. One test walks a table of
 * waypoint kinds; the other covers markers of fixed size and the recolouring of glyphs. Both give
 * positions in points and leave the conversion to pixels to a shared helper.
 */
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

#include "CorvelMapKit/MapTrackPalette.h"
#include "CorvelMapKit/View/MarkerImages.h"
#include "CorvelMapKit/View/SystemColors.h"

using namespace corvel;
using Role = RouteWaypoint::Role;

namespace {

// The width of a badge for a text: 12 points wider than the bold text, never
// narrower than its height plus 2.
double badgeWidth(const QString& text, double height, double fontSize)
{
    // The application font differs between machines, so the width is measured, not written down.
    // Size and weight must be set before measuring, since both change the advance.
    QFont f = QGuiApplication::font();
    f.setPointSizeF(fontSize);
    f.setBold(true);
    // For a height of 20 the floor is 22, which holds for text up to 10 points wide.
    return std::max(height + 2, QFontMetricsF(f).horizontalAdvance(text) + 12);
}

// Takes a position in points, because pixelColor counts raw pixels and ignores the ratio. The cast
// truncates: (2.6, 8) reads pixel (2, 8) at ratio 1 and (5, 16) at ratio 2.
QColor at(const QImage& image, double x, double y)
{
    const double dpr = image.devicePixelRatio();
    return image.pixelColor(static_cast<int>(x * dpr), static_cast<int>(y * dpr));
}

// A black square: markers must show it white (the crosshair red) all the same.
QImage blackGlyph(const QString&, double size, double dpr)
{
    // The size is in pixels until the ratio is set: 13 points at ratio 2 makes 26 pixels, which
    // then count as 13 points again.
    QImage image(QSize(static_cast<int>(size * dpr), static_cast<int>(size * dpr)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::black);
    return image;
}

} // namespace

TEST(MarkerImages, WaypointMarkersTakeTheirTextSizeAndColourFromTheirKind)
{
    struct Case {
        const char* what;
        Role role;
        bool departure, arrival, selected;
        // Counts from one, while the palette counts from zero: stage 3 reads "J3" and takes
        // palette colour 2.
        std::optional<int> stage;
        std::optional<QString> label;
        QSizeF size;
        QPointF sample; ///< a point of the fill, clear of text and glyph
        QColor fill;
    };
    const QColor accent = MarkerImages::accent();
    // The rows pin down which property wins: selection replaces the fill but not the size,
    // departure or arrival turns the fill green, and an arrival grows a shaping point from the 8
    // point dot to the 19 point circle.
    const Case cases[] = {
        {"stage badge", Role::stageStop, false, false, false, 3, std::nullopt, {badgeWidth("J3", 20, 11), 20}, {3, 10}, MapTrackPalette::paletteColor(2)},
        {"selected stage badge", Role::stageStop, false, false, true, 3, std::nullopt, {badgeWidth("J3", 20, 11), 20}, {3, 10}, accent},
        {"point of interest label", Role::poi, false, false, false, std::nullopt, QStringLiteral("Refuge du Goûter"),
         {badgeWidth("Refuge du Goûter", 20, 11), 20}, {3, 10}, SystemColors::orange()},
        {"shaping label", Role::shaping, false, false, false, std::nullopt, QStringLiteral("A"), {badgeWidth("A", 16, 9), 16}, {2.6, 8}, SystemColors::gray()},
        {"selected shaping label", Role::shaping, false, false, true, std::nullopt, QStringLiteral("A"), {badgeWidth("A", 16, 9), 16}, {2.6, 8}, accent},
        {"stage stop label is not shown", Role::stageStop, false, false, false, std::nullopt, QStringLiteral("B"), {19, 19}, {3, 9.5}, SystemColors::green()},
        {"label of a departure is not shown", Role::poi, true, false, false, std::nullopt, QStringLiteral("C"), {19, 19}, {3, 9.5}, SystemColors::green()},
        {"shaping dot", Role::shaping, false, false, false, std::nullopt, std::nullopt, {8, 8}, {4, 4}, SystemColors::gray()},
        {"shaping arrival circle", Role::shaping, false, true, false, std::nullopt, std::nullopt, {19, 19}, {3, 9.5}, SystemColors::green()},
        {"point of interest circle", Role::poi, false, false, false, std::nullopt, std::nullopt, {19, 19}, {3, 9.5}, SystemColors::orange()},
        {"selected point of interest", Role::poi, false, false, true, std::nullopt, std::nullopt, {19, 19}, {3, 9.5}, accent},
    };
    for (double dpr : {1.0, 2.0})
        for (const auto& c : cases) {
            const QImage image = MarkerImages::waypointImage(c.role, c.departure, c.arrival, c.selected, c.stage, c.label, dpr);
            const QSizeF size = MarkerImages::pointSize(image);
            // An image is a whole number of pixels wide while text is not, so the width may be off
            // by one pixel, which is 0.5 points at ratio 2. Heights are fixed and must match.
            EXPECT_NEAR(size.width(), c.size.width(), 1 / dpr) << c.what << " @" << dpr;
            EXPECT_NEAR(size.height(), c.size.height(), 1e-9) << c.what << " @" << dpr;
            EXPECT_EQ(image.devicePixelRatio(), dpr) << c.what;
            EXPECT_EQ(at(image, c.sample.x(), c.sample.y()), c.fill) << c.what << " @" << dpr;
        }
    // The marker of a selected waypoint is drawn half as large again.
    const QImage circle = MarkerImages::waypointImage(Role::poi, false, false, true, std::nullopt, std::nullopt, 2);
    // 19 × 1.5 = 28.5 points, a whole 57 pixels at ratio 2.
    EXPECT_EQ(MarkerImages::pointSize(MarkerImages::enlarged(circle)), QSizeF(28.5, 28.5));
}

TEST(MarkerImages, FixedMarkerSizesAndGlyphColours)
{
    for (double dpr : {1.0, 2.0}) {
        EXPECT_EQ(MarkerImages::pointSize(MarkerImages::highlight(dpr)), QSizeF(16, 16));
        EXPECT_EQ(at(MarkerImages::highlight(dpr), 8, 8), SystemColors::red());
        EXPECT_EQ(at(MarkerImages::highlight(dpr), 2, 8), QColor(Qt::white));
        EXPECT_EQ(MarkerImages::pointSize(MarkerImages::photoThumbnail(QImage(), false, dpr)), QSizeF(46, 46));
        // A null photo still gives a thumbnail of full size, filled with gray.
        EXPECT_EQ(at(MarkerImages::photoThumbnail(QImage(), false, dpr), 10, 10), SystemColors::gray());

        const QImage glyph = blackGlyph({}, 13, dpr);
        const QImage balloon = MarkerImages::balloon(QColor(Qt::darkCyan), glyph, dpr);
        EXPECT_EQ(MarkerImages::pointSize(balloon), QSizeF(26, 34));
        EXPECT_EQ(at(balloon, 13, 13), QColor(Qt::white)) << dpr;  // the glyph
        // A 13 point glyph centred on x = 13 would span 6.5 to 19.5, so x = 4 is clear of it.
        EXPECT_EQ(at(balloon, 4, 13), QColor(Qt::darkCyan)) << dpr; // the tint beside it

        // Here the glyph comes from a function passed in, not as a finished image as for the
        // balloon.
        const QImage circle = MarkerImages::waypointImage(Role::stageStop, true, false, false, std::nullopt, std::nullopt,
                                                          dpr, blackGlyph);
        EXPECT_EQ(at(circle, 9.5, 9.5), QColor(Qt::white)) << dpr;
        EXPECT_EQ(at(circle, 2.5, 9.5), SystemColors::green()) << dpr;

        const QImage cross = MarkerImages::crosshair(glyph, dpr);
        EXPECT_EQ(MarkerImages::pointSize(cross), QSizeF(48, 48));
        // Samples (39, 11), up and to the right of the centre at (24, 24).
        EXPECT_EQ(at(cross, 24 + 7 + 8, 24 - 5 - 8), SystemColors::red()) << dpr; // the symbol, beside the centre
        EXPECT_EQ(at(cross, 24, 24), SystemColors::red());
        // Only alpha is compared, since a fully transparent pixel has no meaningful colour.
        EXPECT_EQ(at(cross, 24, 21).alpha(), 0); // the gap around the centre
    }
}
