/*
 * Turns altitude samples into chart content and paints that content as a PNG. A chart's content()
 * sets up the axes and one filled area split into coloured runs, and for time charts adds a heart
 * rate line on the same vertical scale. chartImage() works on a copy of the content, recoloured
 * for a dark page, and draws it at two pixels per point before encode() makes the bytes. A failed
 * step shows up as a null image or empty bytes, and both end as nullopt, so callers have a single
 * case to handle.
 */
#include "CorvelRender/Pages/ChartImages.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "CorvelMapKit/View/PngEncoder.h"

namespace corvel {

namespace {

// Margin in points, not pixels: a 1000 × 300 frame leaves 972 × 272 for the chart itself.
constexpr double inset = 14;
constexpr double pixelsPerPoint = 2;

QColor qcolor(const ColorComponents& c)
{
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue));
}

QFont chartFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(9);
    return font;
}

// One area series whose runs are the samples' runs, coloured through the scale.
ChartSeries runAreas(const std::vector<ProfileChartSample>& samples, const ChartColorScale& scale)
{
    ChartSeries s;
    s.kind = ChartSeries::Kind::area;
    s.opacity = 0.75;
    s.base = 0;
    s.points.reserve(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        s.points.emplace_back(samples[i].x, samples[i].altitude);
        // A run's end is exclusive: the keys A, A, B give the runs {0, 2} and {2, 3}. The first
        // sample must open a run, or back() below would have nothing to extend.
        if (i == 0 || samples[i].runKey != samples[i - 1].runKey) {
            // A key that has no colour in the scale is drawn grey rather than dropped, so the area
            // has no hole.
            auto it = scale.find(samples[i].runKey);
            s.runs.push_back({i, i + 1, it == scale.end() ? QColor(Qt::gray) : qcolor(it->second)});
        } else {
            s.runs.back().end = i + 1;
        }
    }
    return s;
}

double xTop(const std::vector<ProfileChartSample>& samples)
{
    // Starting at 1 gives the axis a width even without samples; a track that ends at 0.4 still
    // gets an axis up to 1.
    double top = 1;
    for (const auto& s : samples)
        top = std::max(top, s.x);
    return top;
}

ChartContent baseContent(const std::vector<ProfileChartSample>& samples, const QString& xTitle)
{
    ChartContent c;
    c.font = chartFont();
    c.x.scale = ChartScale(0, xTop(samples));
    c.x.title = xTitle;
    c.y.title = QStringLiteral("Altitude (m)");
    return c;
}

std::optional<QByteArray> encode(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes = PngEncoder::encode(image);
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

} // namespace

ChartContent HTMLDistanceChart::content() const
{
    ChartContent c = baseContent(samples, QStringLiteral("Distance (km)"));
    // Both bounds start at 0, so the zero level stays on the axis and only altitudes below it move
    // the lower end.
    double lo = 0;
    double hi = 0;
    for (const auto& s : samples) {
        lo = std::min(lo, s.altitude);
        hi = std::max(hi, s.altitude);
    }
    // Up to the first nice tick at or above the highest altitude.
    ChartScale raw(lo, hi > lo ? hi : lo + 1);
    // With a step of 200, altitudes from -30 to 830 give an axis from -200 to 1000.
    double step = raw.niceStep(5);
    c.y.scale = ChartScale(step > 0 ? std::floor(lo / step) * step : lo, step > 0 ? std::ceil(hi / step) * step : hi + 1);
    // Altitudes that are all 0 round to an axis from 0 to 0, which is widened here to 0 to 1.
    if (!(c.y.scale.hi() > c.y.scale.lo()))
        c.y.scale = ChartScale(c.y.scale.lo(), c.y.scale.lo() + 1);
    c.series.push_back(runAreas(samples, scale));
    return c;
}

ChartContent HTMLTimeChart::content() const
{
    ChartContent c = baseContent(time.samples, QString::fromStdString(time.axisLabel));
    c.y.scale = ChartScale(0, std::max(1.0, time.yDomainHi));
    c.series.push_back(runAreas(time.samples, time.scale));
    if (!time.hr.empty()) {
        const QColor red = qcolor(ChartColors::red());
        ChartSeries line;
        line.kind = ChartSeries::Kind::line;
        line.color = red;
        line.width = 1.4;
        for (const auto& h : time.hr)
            line.points.emplace_back(h.x, h.plotY);
        c.series.push_back(std::move(line));
        ChartAxis right;
        // The heart rate line is plotted in the units of the left scale, so the right axis must
        // use that same scale; only its labels are in beats per minute.
        right.scale = c.y.scale;
        right.labelColor = red;
        right.grid = false;
        // Each mark carries its own tick's value, even where marks crowd.
        for (const auto& t : time.hrTicks)
            right.ticks.push_back({t.y, QString::number(t.bpm)});
        c.yRight = std::move(right);
    }
    return c;
}

namespace Pages {

QImage chartImage(const ChartContent& content, QSizeF frame, ChartScheme scheme)
{
    const bool dark = scheme == ChartScheme::dark;
    // A copy, so the dark colours do not reach the caller's content.
    ChartContent drawn = content;
    if (dark) {
        // The dark page's colours: its card ground, its text and secondary text.
        drawn.foreground = QColor(0xf5, 0xf5, 0xf7);
        drawn.secondary = QColor(0x9a, 0x9a, 0x9e);
        drawn.tooltipBackground = QColor(0x2c, 0x2c, 0x2e);
    }
    QImage image(static_cast<int>(std::lround(frame.width() * pixelsPerPoint)),
                 static_cast<int>(std::lround(frame.height() * pixelsPerPoint)), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // From here the painter's coordinates are points, which is why the rectangle below is not
    // multiplied by the pixel ratio.
    image.setDevicePixelRatio(pixelsPerPoint);
    image.fill(dark ? QColor(0x2c, 0x2c, 0x2e) : QColor(Qt::white));
    QPainter painter(&image);
    if (!painter.isActive())
        return {};
    ChartRenderer renderer;
    renderer.setContent(std::move(drawn));
    renderer.paint(painter, QRectF(QPointF(inset, inset), frame - QSizeF(2 * inset, 2 * inset)), pixelsPerPoint);
    // The painter lets go of the image before it is returned, so no copy is made of an image still
    // being painted.
    painter.end();
    return image;
}

std::optional<QByteArray> renderDistanceChartImage(const HTMLDistanceChart& chart, QSizeF frame, ChartScheme scheme)
{
    return encode(chartImage(chart.content(), frame, scheme));
}

std::optional<QByteArray> renderTimeChartImage(const HTMLTimeChart& chart, QSizeF frame, ChartScheme scheme)
{
    return encode(chartImage(chart.content(), frame, scheme));
}

std::optional<QByteArray> renderNarrowChartImage(ChartContent content, ChartScheme scheme)
{
    content.font.setPointSizeF(narrowChartFontPoints);
    return encode(chartImage(content, narrowChartFrame, scheme));
}

} // namespace Pages
} // namespace corvel
