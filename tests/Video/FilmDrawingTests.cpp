/*
 * Checks where the film's overlays land, by comparing the rectangles the drawing helpers return
 * with hand-worked ones. Lengths are given in units multiplied by a scale s, so several cases run
 * again at 1.5 to show that margins and heights follow it. Where text decides a size, the expected
 * value is measured with the same film font instead of written down.
 */
#include <gtest/gtest.h>

#include <QFontMetricsF>

#include "video/Film/FilmDrawing.h"

namespace corvel::Film {
namespace {

// Draws the display on a throwaway full HD frame, its bottom edge 20 units above the frame's, and
// passes on the rectangle reported. The painter is declared after the image so that it ends first.
std::optional<QRectF> hudBox(const Hud& h, double s)
{
    QImage image = newFrameImage(1920, 1080);
    QPainter painter(&image);
    return drawHud(painter, h, s, image.height() - 20 * s);
}

TEST(FilmDrawing, HudBoxHeightFollowsItsLines)
{
    Hud all;
    all.time = dateFromSeconds(0);
    all.altitude = 1200;
    all.slope = 4;
    all.speed = 3;
    all.heart = 150;
    EXPECT_DOUBLE_EQ(hudBox(all, 1)->height(), 144);
    EXPECT_DOUBLE_EQ(hudBox(all, 1)->x(), 20);
    EXPECT_DOUBLE_EQ(hudBox(all, 1)->y(), 1080 - 20 - 144);
    Hud slope;
    slope.slope = -2;
    EXPECT_DOUBLE_EQ(hudBox(slope, 1)->height(), 40);
    // With no value set there is no box at all, rather than an empty one.
    EXPECT_FALSE(hudBox(Hud{}, 1));
    // At the 1080-line quality every length is 1.5 times larger.
    EXPECT_DOUBLE_EQ(hudBox(all, 1.5)->height(), 216);
    // Text widths don't scale exactly with the font size, hence the 3 pixels allowed.
    EXPECT_NEAR(hudBox(all, 1.5)->width(), 1.5 * hudBox(all, 1)->width(), 3);
}

TEST(FilmDrawing, TransitionsAndTheInsetRectangle)
{
    EXPECT_DOUBLE_EQ(transitionValues(MediaTransition::none, 0, 400).opacity, 1);
    EXPECT_DOUBLE_EQ(transitionValues(MediaTransition::fade, 0.25, 400).opacity, 0.25);
    EXPECT_DOUBLE_EQ(transitionValues(MediaTransition::zoom, 0, 400).zoom, 0.9);
    EXPECT_DOUBLE_EQ(transitionValues(MediaTransition::slide, 0, 400).offsetY, 140);
    EXPECT_DOUBLE_EQ(transitionValues(MediaTransition::slide, 1, 400).offsetY, 0);
    // A wide picture fills the zone's width less 7s; a zero-sized one is fitted as a square.
    const QRectF zone(100, 100, 400, 300);
    // Width 400 - 14 = 386, height 386 / 4 = 96.5, centred at y = 100 + (300 - 96.5) / 2 = 201.75.
    EXPECT_EQ(insetPictureRect({800, 200}, zone, 1), QRectF(107, 201.75, 386, 96.5));
    EXPECT_EQ(insetPictureRect({0, 10}, zone, 1), QRectF(300 - 143, 107, 286, 286));
}

TEST(FilmDrawing, CardPanelsGrowWithSubtitleAndLines)
{
    const double s = 1;
    const double titleH = QFontMetricsF(filmFont(48, QFont::Bold)).height();
    const double subH = QFontMetricsF(filmFont(26, QFont::Medium)).height();
    const QRectF title = cardPanelRect("Tour du lac", std::string("12 mai 2024"), 0, s, 1280, 720);
    EXPECT_NEAR(title.height(), 68 + titleH + 10 + subH + 16, 1e-9);
    EXPECT_NEAR(title.width(), 0.86 * 1280, 1e-9);
    EXPECT_NEAR(title.y(), (720 - title.height()) / 2, 1e-9);
    EXPECT_NEAR(cardPanelRect("Tour du lac", std::nullopt, 0, s, 1280, 720).height(), 68 + titleH, 1e-9);
    // Three lines make two rows.
    EXPECT_NEAR(cardPanelRect("Tour", std::nullopt, 3, s, 1280, 720).height(), 2 * 70 + titleH + 26 + 68, 1e-9);
    // A title twice the inner width is drawn at about half the size.
    const double inner = 0.86 * 1280 - 68;
    std::string longTitle = "Traversée";
    // Lengthens the title until it measures twice the inner width, whichever font the machine
    // provides.
    while (QFontMetricsF(filmFont(48, QFont::Bold)).horizontalAdvance(QString::fromStdString(longTitle)) < 2 * inner)
        longTitle += " des Alpes";
    const double reduced = cardPanelRect(longTitle, std::nullopt, 0, s, 1280, 720).height() - 68;
    EXPECT_NEAR(reduced, QFontMetricsF(filmFont(24, QFont::Bold)).height(), 3);
}

TEST(FilmDrawing, APillNearAnEdgeIsPushedInward)
{
    // 100 × 20 of text: the pill is 124 × 32, 14s above the point.
    EXPECT_EQ(pillRect({640, 420}, 100, 20, 1, 1280), QRectF(578, 374, 124, 32));
    // Centred on the point, the pill would start at 10 - 62 = -52; it stops at the 8-unit margin
    // instead.
    EXPECT_DOUBLE_EQ(pillRect({10, 420}, 100, 20, 1, 1280).x(), 8);
    EXPECT_DOUBLE_EQ(pillRect({1275, 420}, 100, 20, 1, 1280).right(), 1280 - 8);
    EXPECT_DOUBLE_EQ(pillRect({1275, 420}, 100, 20, 1.5, 1280).right(), 1280 - 12);
}

TEST(FilmDrawing, AspectFillCoversTheFrame)
{
    QImage tall(100, 400, QImage::Format_RGB32);
    tall.fill(Qt::green);
    // Covering 1280 × 720 takes a factor of 12.8, giving 1280 × 5120 before the crop; green in
    // opposite corners shows that no bars are left.
    const QImage filled = aspectFill(tall, 1280, 720);
    EXPECT_EQ(filled.size(), QSize(1280, 720));
    EXPECT_EQ(filled.pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(filled.pixelColor(1279, 719), QColor(Qt::green));
}

} // namespace
} // namespace corvel::Film
