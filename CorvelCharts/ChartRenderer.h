#pragma once
// Draws one chart with QPainter, the same on a widget, a QImage or a PDF page:
// data → scales → painted layers (band, filled areas per run, lines, monotone
// cubics, bars, points, rules, axes, legend, hover crosshair and tooltip).
// Paths are built once per content and plot size and kept; a paint strokes
// and fills the kept paths. Main thread (fonts).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include "CorvelCharts/ChartScale.h"

class QPainter;

namespace corvel {

struct ChartAxis {
    ChartScale scale;
    QString title;
    /// Marks to draw; empty: the scale's nice ticks.
    std::vector<ChartTick> ticks;
    /// Colour of the labels (and the tick marks of a right-hand axis); invalid: secondary.
    QColor labelColor;
    bool grid = true;
    bool visible = true;
};

/// A contiguous slice of a series' points with a colour of its own.
struct ChartRun {
    std::size_t begin = 0;
    std::size_t end = 0;  ///< one past the last point
    QColor color;
};

struct ChartSeries {
    enum class Kind { area, line, bars, points };
    Kind kind = Kind::line;
    /// Data units; ascending x for lines and areas.
    std::vector<QPointF> points;
    QColor color;
    qreal opacity = 1;
    /// Line width in points; bar width in data units; point diameter in points.
    qreal width = 1;
    /// Areas and bars rise from here.
    double base = 0;
    /// Lines and areas through a monotone cubic (Fritsch–Carlson) rather than straight segments.
    bool monotone = false;
    /// Areas and bars: runs with their own colours; empty: one run of `color`.
    std::vector<ChartRun> runs;
    /// Bars along x from `base` to each point's x, `width` high in y's units.
    bool horizontal = false;
};

struct ChartRule {
    Qt::Orientation orientation = Qt::Vertical;  ///< vertical: at an x value
    double value = 0;
    QColor color;
    qreal opacity = 1;
    qreal width = 1;
    bool dashed = false;
};

struct ChartBand {
    double lo = 0;
    double hi = 0;
    QColor color;
    qreal opacity = 0.16;
};

struct ChartTooltip {
    struct Row {
        QString label;
        QString value;
        QColor color;  ///< of the value; invalid: the text colour
    };
    QString title;
    std::vector<Row> rows;
};

struct ChartHover {
    struct Dot {
        double y = 0;
        QColor color;  ///< invalid: the text colour
        qreal diameter = 6.7;
    };
    double x = 0;
    std::optional<double> y;  ///< the horizontal rule
    std::vector<Dot> dots;
    std::optional<ChartTooltip> tooltip;
};

/// A text beside a data point: above it (a bar's count) or to its right (a bar's total).
struct ChartAnnotation {
    enum class Place { above, right };
    QPointF at;
    QString text;
    Place place = Place::above;
    /// Invalid: the secondary colour.
    QColor color;
};

struct ChartLegendItem {
    QString label;
    QColor color;
};

struct ChartContent {
    ChartAxis x;
    ChartAxis y;
    /// A second vertical scale on the right: its ticks are placed on `y`'s scale.
    std::optional<ChartAxis> yRight;
    std::vector<ChartSeries> series;
    std::vector<ChartRule> rules;
    std::vector<ChartLegendItem> legend;
    std::vector<ChartAnnotation> annotations;
    /// Of the annotations; the default: `font`.
    std::optional<QFont> annotationFont;
    /// Labels and titles; the tooltip uses it too.
    QFont font;
    /// Text colour (axis titles, tooltip, the main line when a series has none).
    QColor foreground = QColor(28, 28, 30);
    /// Secondary colour (labels, crosshair, grid).
    QColor secondary = QColor(110, 110, 115);
    /// Behind the tooltip.
    QColor tooltipBackground = Qt::white;
};

class ChartRenderer {
public:
    ChartRenderer();

    /// New data: the kept paths are rebuilt at the next paint.
    void setContent(ChartContent content);
    const ChartContent& content() const noexcept { return content_; }
    /// Overlays that never rebuild the kept paths.
    void setRules(std::vector<ChartRule> rules) { content_.rules = std::move(rules); }
    void setBand(std::optional<ChartBand> band) { band_ = std::move(band); }
    void setHover(std::optional<ChartHover> hover) { hover_ = std::move(hover); }
    const std::optional<ChartHover>& hover() const noexcept { return hover_; }

    /// Where the plot lies inside `rect` once axes and legend have their room.
    QRectF plotRect(const QRectF& rect) const;
    /// The x value at a horizontal position, clamped to the plot.
    double xValueAt(const QRectF& rect, double px) const;

    void paint(QPainter& painter, const QRectF& rect, qreal devicePixelRatio = 1.0);

    /// How many times the kept paths were built (for tests of the cache).
    std::uint64_t pathBuilds() const noexcept { return builds_; }

private:
    struct Layer {
        QPainterPath path;
        QColor color;
        qreal opacity = 1;
        qreal width = 1;
        bool fill = false;
        /// Pixel-column strips and dense lines: drawn from this image of device pixels.
        QImage image;
    };
    void rebuild(const QRectF& plot, qreal ratio);
    ChartScale xScale(const QRectF& plot) const;
    ChartScale yScale(const QRectF& plot) const;
    std::vector<ChartTick> xTicks(const QRectF& plot) const;
    std::vector<ChartTick> yTicks(const QRectF& plot) const;
    void paintAxes(QPainter& painter, const QRectF& plot, const QRectF& rect) const;
    void paintLegend(QPainter& painter, const QRectF& rect) const;
    void paintAnnotations(QPainter& painter, const QRectF& plot) const;
    void paintHover(QPainter& painter, const QRectF& plot, const QRectF& rect) const;

    ChartContent content_;
    std::optional<ChartBand> band_;
    std::optional<ChartHover> hover_;
    std::vector<Layer> layers_;
    QSizeF builtSize_;
    qreal builtRatio_ = 0;
    bool dirty_ = true;
    std::uint64_t builds_ = 0;
};

} // namespace corvel
