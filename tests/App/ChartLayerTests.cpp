/*
 * Checks chart drawing through the numbers it returns and the pixels it leaves in an in-memory
 * image. The scale and curve tests compare ticks, labels and tangents directly. The pixel tests
 * fill a ChartContent, hand it over with setContent, paint it through one shared helper onto
 * white, and use plotRect to find where a data value should lie. A renderer keeps built paths
 * between paints, so the order of calls matters where builds are counted.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QImage>
#include <QPainter>

#include "CorvelCharts/ChartLines.h"
#include "CorvelCharts/ChartRenderer.h"
#include "CorvelCharts/ChartScale.h"

using namespace corvel;

namespace {

std::vector<double> tickValues(const std::vector<ChartTick>& ticks)
{
    std::vector<double> v;
    for (const auto& t : ticks)
        v.push_back(t.value);
    return v;
}

std::vector<QString> labels(const std::vector<ChartTick>& ticks)
{
    std::vector<QString> v;
    for (const auto& t : ticks)
        v.push_back(t.label);
    return v;
}

QImage render(ChartRenderer& renderer, QSize size, qreal ratio = 1)
{
    // The image holds size * ratio device pixels, while the renderer still gets the logical size.
    // The ratio is set before the painter opens so that painting uses logical coordinates.
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A new QImage has undefined contents; the white fill lets tests treat a white pixel as one
    // nothing was drawn on.
    image.fill(Qt::white);
    QPainter painter(&image);
    renderer.paint(painter, QRectF(QPointF(0, 0), QSizeF(size)), ratio);
    return image;
}

} // namespace

TEST(ChartScale, MapsBothWaysAndTurnsUpsideDown)
{
    ChartScale s(100, 200);
    // The range runs backwards, as a y axis does on screen: 150 is halfway through 100 to 200, so
    // it maps to 400 - 0.5 * 400 = 200, and pixel 100 inverts to 0.75 of the way, 175.
    s.setRange(400, 0);
    EXPECT_DOUBLE_EQ(s.map(100), 400);
    EXPECT_DOUBLE_EQ(s.map(150), 200);
    EXPECT_DOUBLE_EQ(s.invert(100), 175);
    ChartScale empty(5, 5);
    empty.setRange(0, 10);
    // A domain of no width maps to the start of the range instead of dividing by zero.
    EXPECT_DOUBLE_EQ(empty.map(7), 0);
}

// Labels carry a decimal point, as the figures beside the chart do.
TEST(ChartScale, NiceTicksAndTheirLabels)
{
    // The count is a wish, not a limit: asking for 5 gives six ticks at step 2.
    EXPECT_EQ(tickValues(ChartScale(0, 10).ticks(5)), (std::vector<double>{0, 2, 4, 6, 8, 10}));
    // Ticks stay inside the domain, which is not widened: at step 200 the first multiple after
    // 1013 is 1200 and the last before 1892 is 1800.
    EXPECT_EQ(tickValues(ChartScale(1013, 1892).ticks(5)), (std::vector<double>{1200, 1400, 1600, 1800}));
    EXPECT_EQ(labels(ChartScale(1013, 1892).ticks(5)),
              (std::vector<QString>{"1200", "1400", "1600", "1800"}));
    // The labels share the decimals the step needs, one for 0.5 and two for 0.05, so zero reads
    // "0.0" or "0.00", without a minus sign.
    EXPECT_EQ(labels(ChartScale(0, 1.2).ticks(3)), (std::vector<QString>{"0.0", "0.5", "1.0"}));
    EXPECT_EQ(labels(ChartScale(-0.06, 0.12).ticks(4)),
              (std::vector<QString>{"-0.05", "0.00", "0.05", "0.10"}));
    EXPECT_TRUE(ChartScale(3, 3).ticks(5).empty());
    // A short axis whose nice step would leave a single tick takes a smaller one.
    EXPECT_EQ(tickValues(ChartScale(59, 337).ticks(2)), (std::vector<double>{100, 200, 300}));
    // Step 50 would leave 1050 alone between 1013 and 1092, so the step drops to 20.
    EXPECT_EQ(tickValues(ChartScale(1013, 1092).ticks(2)), (std::vector<double>{1020, 1040, 1060, 1080}));
}

TEST(ChartScale, TimeTicksFallOnWholeMinutesOfTheClock)
{
    const double start = 1.7e9 + 17;  // a few seconds past a minute
    const auto ticks = ChartScale::time(start, start + 3600).ticks(6);
    // Stops the test before ticks[1] is read from a list too short.
    ASSERT_GE(ticks.size(), 4u);
    const double step = ticks[1].value - ticks[0].value;
    EXPECT_EQ(step, 600);
    // The start is 37 seconds past a minute, so ticks counted from the start itself would fail
    // here.
    EXPECT_EQ(static_cast<long long>(ticks[0].value) % 60, 0);
    EXPECT_EQ(ticks[0].label.size(), 5);  // HH:mm
}

TEST(MonotoneCubic, TangentsNeverOvershootBetweenTwoSamples)
{
    const std::vector<QPointF> points{{0, 0}, {1, 10}, {2, 10}, {3, 0}, {4, 50}, {5, 51}};
    const auto m = monotoneTangents(points);
    // The slopes between samples are 10, 0, -10, 50 and 1. A tangent must be zero where a
    // neighbouring slope is zero or where the sign turns, as at the third point between -10 and
    // 50.
    EXPECT_EQ(m[1], 0);  // a flat neighbour
    EXPECT_EQ(m[2], 0);
    EXPECT_EQ(m[3], 0);  // a local extreme
    QPainterPath path(points[0]);
    appendMonotoneCubic(path, points);
    // Sampled along its length, every piece of the curve stays within its two ends.
    int checked = 0;
    for (int step = 0; step <= 1000; ++step) {
        // Percent goes by length, not by x, so the piece rising by 50 takes most of the samples.
        const QPointF q = path.pointAtPercent(step / 1000.0);
        for (std::size_t k = 0; k + 1 < points.size(); ++k)
            if (q.x() > points[k].x() && q.x() < points[k + 1].x()) {
                // Between x = 1 and x = 2 both ends are 10, so there the curve must be flat to
                // within the rounding margin.
                EXPECT_GE(q.y(), std::min(points[k].y(), points[k + 1].y()) - 1e-6);
                EXPECT_LE(q.y(), std::max(points[k].y(), points[k + 1].y()) + 1e-6);
                ++checked;
            }
    }
    // Guards against a pass in which no sample fell inside a piece.
    EXPECT_GT(checked, 10);
}

TEST(ChartRenderer, PathsAreBuiltOncePerContentAndSize)
{
    ChartRenderer renderer;
    ChartContent content;
    content.x.scale = ChartScale(0, 10);
    content.y.scale = ChartScale(0, 10);
    ChartSeries area;
    area.kind = ChartSeries::Kind::area;
    for (int i = 0; i <= 10; ++i)
        area.points.emplace_back(i, i % 3 + 2);
    // Runs are half-open index ranges. The first covers points 0 to 5 and the second 5 to 10;
    // sharing point 5 makes the two fills meet.
    area.runs = {{0, 6, QColor(0, 200, 0)}, {5, 11, QColor(0, 0, 255)}};
    content.series.push_back(area);
    renderer.setContent(content);

    QImage a = render(renderer, {300, 200});
    render(renderer, {300, 200});
    renderer.setHover(ChartHover{5, 3, {}, ChartTooltip{"5.00 km", {{"Altitude", "1524 m", {}}}}});
    renderer.setBand(ChartBand{2, 4, Qt::blue, 0.16});
    QImage b = render(renderer, {300, 200});
    // Three paints at one size cost one build: neither the hover nor the band discards the paths.
    EXPECT_EQ(renderer.pathBuilds(), 1u);
    EXPECT_NE(a, b);  // the overlays drew without a rebuild
    render(renderer, {400, 200});
    EXPECT_EQ(renderer.pathBuilds(), 2u);
    // The logical size is unchanged, but a new pixel ratio also needs new paths.
    render(renderer, {400, 200}, 2);
    EXPECT_EQ(renderer.pathBuilds(), 3u);
    renderer.setContent(content);
    render(renderer, {400, 200}, 2);
    // Setting the content again counts as a change even when it is equal to the old one.
    EXPECT_EQ(renderer.pathBuilds(), 4u);

    // Each run is filled with its own colour, left green and right blue.
    const QImage image = render(renderer, {300, 200});
    const QRectF plot = renderer.plotRect(QRectF(0, 0, 300, 200));
    const QColor left = image.pixelColor(QPoint(static_cast<int>(plot.left() + plot.width() * 0.2),
                                                static_cast<int>(plot.bottom() - 3)));
    const QColor right = image.pixelColor(QPoint(static_cast<int>(plot.left() + plot.width() * 0.8),
                                                 static_cast<int>(plot.bottom() - 3)));
    // Channels are compared instead of exact colours, so a fill blended with the white behind it
    // still passes.
    EXPECT_GT(left.green(), left.blue());
    EXPECT_GT(right.blue(), right.green());
}

TEST(ChartRenderer, ADenseLineAndThousandsOfRunsAreDrawnWhereTheirDataLie)
{
    // 6,000 points in 3,000 runs over a plot a few hundred pixels wide: the
    // runs go through pixel-column strips and the line through its per-column
    // coverage, both kept as images. At either pixel ratio the line passes
    // through its values and the strips fill below it in the runs' colours.
    ChartContent content;
    content.x.scale = ChartScale(0, 6000);
    content.y.scale = ChartScale(0, 100);
    content.x.visible = false;
    content.y.visible = false;
    // Stays between 20 and 80, which leaves room above the line and fill below it.
    auto y = [](double i) { return 50 + 30 * std::sin(i / 900.0); };
    ChartSeries area;
    area.kind = ChartSeries::Kind::area;
    area.opacity = 1;
    ChartSeries line;
    line.kind = ChartSeries::Kind::line;
    line.color = Qt::black;
    line.width = 1.2;
    for (int i = 0; i < 6000; ++i) {
        area.points.emplace_back(i, y(i));
        line.points.emplace_back(i, y(i));
    }
    // Each run takes three points and shares its last with the next. Run 2999 starts at 5998,
    // where the end 6001 is cut to 6000, the number of points.
    for (std::size_t run = 0; run < 3000; ++run)
        area.runs.push_back({run * 2, std::min<std::size_t>(6000, run * 2 + 3),
                             run < 1500 ? QColor(0, 200, 0) : QColor(0, 0, 255)});
    content.series = {area, line};
    for (const qreal ratio : {1.0, 2.0}) {
        ChartRenderer renderer;
        renderer.setContent(content);
        const QImage image = render(renderer, {400, 200}, ratio);
        const QRectF plot = renderer.plotRect(QRectF(0, 0, 400, 200));
        const ChartScale xs = [&] { ChartScale s(0, 6000); s.setRange(plot.left(), plot.right()); return s; }();
        // Bottom comes first because pixel y grows downwards while values grow upwards.
        const ChartScale ys = [&] { ChartScale s(0, 100); s.setRange(plot.bottom(), plot.top()); return s; }();
        auto at = [&](double x, double py) {
            // pixelColor counts device pixels, so logical positions are multiplied by the ratio
            // first.
            return image.pixelColor(static_cast<int>(std::floor(x * ratio)), static_cast<int>(std::floor(py * ratio)));
        };
        for (double value = 300; value < 5800; value += 700) {
            const double px = xs.map(value), py = ys.map(y(value));
            EXPECT_LT(at(px, py).lightness(), 120) << value << " at ratio " << ratio;  // the line
            EXPECT_EQ(at(px, py - 6), QColor(Qt::white)) << value;                   // nothing above it
            const QColor fill = at(px, (py + plot.bottom()) / 2);
            // The colour changes at run 1500, which is point 3000. Samples near it are left out:
            // of 300, 1000 and so on in steps of 700, the value 3100 meets neither condition.
            if (value < 2900) {
                EXPECT_GT(fill.green(), fill.blue()) << value;
            } else if (value > 3100) {
                EXPECT_GT(fill.blue(), fill.green()) << value;
            }
        }
    }
}

TEST(ChartRenderer, AnXPositionMapsToAValueClampedToThePlot)
{
    ChartRenderer renderer;
    ChartContent content;
    content.x.scale = ChartScale(0, 4);
    content.y.scale = ChartScale(0, 1);
    renderer.setContent(content);
    const QRectF rect(0, 0, 500, 300);
    const QRectF plot = renderer.plotRect(rect);
    EXPECT_DOUBLE_EQ(renderer.xValueAt(rect, plot.left() + plot.width() / 2), 2);
    // Positions outside the plot give the nearest end of the domain, 0 or 4, not an extrapolated
    // value.
    EXPECT_DOUBLE_EQ(renderer.xValueAt(rect, -50), 0);
    EXPECT_DOUBLE_EQ(renderer.xValueAt(rect, 9999), 4);
}

TEST(ChartRenderer, HorizontalBarsRunFromTheBaseAndTheirAnnotationsSitBeside)
{
    ChartRenderer r;
    ChartContent c;
    c.x.scale = ChartScale(0, 100);
    c.x.visible = false;
    c.y.scale = ChartScale(-0.5, 1.5);
    c.y.visible = false;
    ChartSeries bars;
    bars.kind = ChartSeries::Kind::bars;
    bars.horizontal = true;
    bars.width = 0.5;
    // For horizontal bars x is the length and y the place on the axis. Each run holds one point,
    // so each bar has its own colour.
    bars.points = {{80, 1}, {30, 0}};
    bars.runs = {{0, 1, Qt::red}, {1, 2, Qt::blue}};
    c.series.push_back(bars);
    c.annotations.push_back({QPointF(30, 0), QStringLiteral("30 km"), ChartAnnotation::Place::right, Qt::black});
    r.setContent(c);
    const QSize size(400, 200);
    const QImage image = render(r, size);
    const QRectF plot = r.plotRect(QRectF(QPointF(0, 0), QSizeF(size)));
    const auto at = [&](double x, double y) {
        // Turns data into pixels by hand: with y from -0.5 to 1.5, the bar at 1 lies a quarter of
        // the way down the plot and the bar at 0 three quarters.
        return image.pixelColor(QPoint(static_cast<int>(plot.left() + plot.width() * x / 100),
                                       static_cast<int>(plot.top() + plot.height() * (1.5 - y) / 2)));
    };
    // The first bar on top, red to 80; the second below, blue to 30, then text, then nothing.
    EXPECT_EQ(at(40, 1), QColor(Qt::red));
    EXPECT_EQ(at(79, 1), QColor(Qt::red));
    EXPECT_EQ(at(85, 1), QColor(Qt::white));
    EXPECT_EQ(at(20, 0), QColor(Qt::blue));
    EXPECT_EQ(at(70, 0), QColor(Qt::white));
    int dark = 0;
    // Scans from 31, just past the end of the blue bar at 30, to 60, six rows either side of the
    // bar's middle. Counting dark pixels avoids depending on the shapes of the letters.
    for (int x = static_cast<int>(plot.left() + plot.width() * 0.31); x < plot.left() + plot.width() * 0.6; ++x)
        for (int dy = -6; dy <= 6; ++dy)
            dark += image.pixelColor(x, static_cast<int>(plot.top() + plot.height() * 0.75) + dy).lightness() < 100;
    EXPECT_GT(dark, 10);  // the annotation
}
