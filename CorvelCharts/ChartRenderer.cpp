/*
 * Turns a ChartContent into painter calls in two stages. setContent stores the data and marks the
 * kept layers stale; paint works out the plot rectangle and calls rebuild only when the content,
 * the plot size or the device pixel ratio has changed. It then draws axes, band, layers, rules,
 * annotations, legend and hover in that order, so that later ones lie on top. Layers are kept
 * relative to the plot's top left corner, and paint translates the painter before drawing them.
 * The other parts are mapped through xScale and yScale on each paint, so rules, band and hover can
 * change without a rebuild.
 */
#include "CorvelCharts/ChartRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include "CorvelCharts/ChartLines.h"
#include "CorvelCharts/UnboundFont.h"

namespace corvel {

namespace {

// plotRect reserves its margins with these two lengths and the paint methods place text with them,
// so a change here moves both together.
constexpr qreal gap = 4;
constexpr qreal tickLength = 4;

// Scales the alpha the colour already has rather than replacing it: alpha 0.5 at opacity 0.5 gives
// 0.25. The clamp keeps an opacity above 1 within what setAlphaF accepts.
QColor withOpacity(QColor c, qreal opacity)
{
    c.setAlphaF(static_cast<float>(std::clamp(c.alphaF() * opacity, 0.0, 1.0)));
    return c;
}

QFontMetricsF metrics(const QFont& font) { return QFontMetricsF(font); }

QFont bold(QFont font)
{
    font.setBold(true);
    return font;
}

} // namespace

ChartRenderer::ChartRenderer() = default;

// The fonts are replaced here, before anything is measured, because plotRect and the paint methods
// take their metrics from content_. The band and the hover are held outside the content and
// survive this call.
void ChartRenderer::setContent(ChartContent content)
{
    content_ = std::move(content);
    // Charts are drawn on pool threads too (films, reports): the renderer measures fonts of its own.
    content_.font = unboundFont(content_.font);
    if (content_.annotationFont)
        content_.annotationFont = unboundFont(*content_.annotationFont);
    // The old layers stay in place until the next paint, which is where the plot size and pixel
    // ratio needed to rebuild them are known.
    dirty_ = true;
}

// Ticks given with the content win over computed ones. Otherwise the scale is asked for about one
// per 36 units of height and at least two: a plot 200 high asks for 5.
std::vector<ChartTick> ChartRenderer::yTicks(const QRectF& plot) const
{
    if (!content_.y.ticks.empty())
        return content_.y.ticks;
    return content_.y.scale.ticks(std::max(2, static_cast<int>(plot.height() / 36)));
}

std::vector<ChartTick> ChartRenderer::xTicks(const QRectF& plot) const
{
    if (!content_.x.ticks.empty())
        return content_.x.ticks;
    // Labels lie side by side along this axis and need more room than stacked ones, hence 90 units
    // each: a plot 600 wide asks for 6.
    return content_.x.scale.ticks(std::max(2, static_cast<int>(plot.width() / 90)));
}

// Adds up the margins from the same conditions and font metrics the paint methods use, so anything
// new drawn outside the plot needs its room added here. The bottom margin comes first because the
// left one depends on the plot's height.
QRectF ChartRenderer::plotRect(const QRectF& rect) const
{
    const QFontMetricsF fm = metrics(content_.font);
    // Half a text line stays free at the top because a label on the highest grid line is centred
    // on it and reaches above the plot.
    qreal left = 6, right = 10, top = std::ceil(fm.height() / 2), bottom = 4;
    if (content_.x.visible) {
        bottom += tickLength + fm.height();
        if (!content_.x.title.isEmpty())
            bottom += gap + fm.height();
    }
    if (!content_.legend.empty())
        bottom += 2 * gap + fm.height();
    if (content_.y.visible) {
        // The left margin depends on the tick labels, and those depend on the plot's height alone.
        // Top and bottom are already settled, so this rectangle has the final height although its
        // width is still too large.
        QRectF estimate = rect.adjusted(0, top, 0, -bottom);
        qreal widest = 0;
        for (const auto& t : yTicks(estimate))
            widest = std::max(widest, fm.horizontalAdvance(t.label));
        left = widest + tickLength + gap + 2;
        if (!content_.y.title.isEmpty())
            left += fm.height() + gap;
    }
    // Only ticks given with the right-hand axis count here; none are computed from its scale.
    if (content_.yRight) {
        qreal widest = 0;
        for (const auto& t : content_.yRight->ticks)
            widest = std::max(widest, fm.horizontalAdvance(t.label));
        right = widest + tickLength + gap + 4;
        if (!content_.yRight->title.isEmpty())
            right += fm.height() + gap;
    }
    QRectF plot = rect.adjusted(left, top, -right, -bottom);
    // A rectangle smaller than its margins still yields a plot of at least 1 by 1, so the scales
    // keep a non-zero pixel range. The plot may then reach outside the rectangle.
    if (plot.width() < 1)
        plot.setWidth(1);
    if (plot.height() < 1)
        plot.setHeight(1);
    return plot;
}

// Works on a copy, so the content's scale keeps its own range. The results count from the plot's
// left edge, and callers that paint in outer coordinates add plot.left() themselves.
ChartScale ChartRenderer::xScale(const QRectF& plot) const
{
    ChartScale s = content_.x.scale;
    s.setRange(0, plot.width());
    return s;
}

// The range runs backwards because painter y grows downwards: the start of the domain lands on the
// plot's height, the end on 0.
ChartScale ChartRenderer::yScale(const QRectF& plot) const
{
    ChartScale s = content_.y.scale;
    s.setRange(plot.height(), 0);
    return s;
}

// The position is in the same coordinates as the rectangle, and one in the margins gives the value
// at the nearer plot edge. The plot is worked out afresh, so no paint has to come first.
double ChartRenderer::xValueAt(const QRectF& rect, double px) const
{
    const QRectF plot = plotRect(rect);
    return xScale(plot).invert(std::clamp(px - plot.left(), 0.0, plot.width()));
}

// Replaces the layers in series order, so a later series is painted over an earlier one. Only the
// plot's size enters the coordinates, not its position, so a chart that merely moves can keep its
// layers.
void ChartRenderer::rebuild(const QRectF& plot, qreal ratio)
{
    ++builds_;
    layers_.clear();
    const ChartScale xs = xScale(plot);
    const ChartScale ys = yScale(plot);
    // Maps the half-open slice from begin to end; callers must keep end within the points.
    auto toPixels = [&](const std::vector<QPointF>& points, std::size_t begin, std::size_t end) {
        std::vector<QPointF> px;
        px.reserve(end - begin);
        for (std::size_t i = begin; i < end; ++i)
            px.emplace_back(xs.map(points[i].x()), ys.map(points[i].y()));
        return px;
    };
    // A curve through more points than the plot has device pixels looks the
    // same through its per-column extremes.
    auto tooDense = [&](const std::vector<QPointF>& px) {
        // Two points per device column leave room for a low and a high in each. A plot 300 wide at
        // ratio 2 has 600 columns, so a line counts as dense from 1201 points on.
        return static_cast<double>(px.size()) > 2 * plot.width() * ratio;
    };
    for (const ChartSeries& s : content_.series) {
        const QColor seriesColor = s.color.isValid() ? s.color : content_.foreground;
        std::vector<ChartRun> runs = s.runs;
        // Without runs the whole series becomes one run, so areas and bars need no separate path
        // for that case.
        if (runs.empty())
            runs.push_back({0, s.points.size(), seriesColor});
        switch (s.kind) {
        case ChartSeries::Kind::area: {
            // One path per colour: thousands of runs cost a handful of fills.
            std::vector<std::pair<QRgb, QPainterPath>> byColor;
            // Finds a colour's index in byColor. The vector keeps the colours in order of first
            // appearance, and they are filled in that order rather than sorted by value.
            std::map<QRgb, std::size_t> slot;
            const double basePx = ys.map(s.base);
            const double columns = std::ceil(plot.width() * ratio);
            // With 600 device columns the strips take over from 301 runs on.
            if (static_cast<double>(runs.size()) > columns / 2) {
                // Runs narrower than two device pixels: one strip per pixel column, in the
                // colour of the first run that reaches it, up to the highest point there.
                const std::size_t n = static_cast<std::size_t>(columns);
                // Smaller y is higher on the screen, so infinity is a start that any finite point
                // beats in the min below.
                std::vector<double> top(n, std::numeric_limits<double>::infinity());
                std::vector<QRgb> color(n, 0);
                // Kept apart from the colours because 0 is itself a possible colour and could not
                // mark an empty column.
                std::vector<bool> set(n, false);
                auto column = [&](double px) {
                    // Points left or right of the plot fall into the first or last column, which
                    // keeps the index inside the arrays.
                    return static_cast<std::size_t>(std::clamp(std::floor(px * ratio), 0.0, columns - 1));
                };
                for (const ChartRun& run : runs) {
                    // A run may claim more points than the series has. It is cut here, and an
                    // empty one is skipped before its first point is read.
                    const std::size_t end = std::min(run.end, s.points.size());
                    const QRgb rgba = run.color.rgba();
                    if (run.begin >= end)
                        continue;
                    QPointF b(xs.map(s.points[run.begin].x()), ys.map(s.points[run.begin].y()));
                    for (std::size_t i = run.begin; i < end; ++i) {
                        const QPointF a = b;
                        // At the run's last point b stays equal to a, so the segment has no width
                        // and covers just its own column. A run of a single point therefore still
                        // marks a strip.
                        if (i + 1 < end)
                            b = QPointF(xs.map(s.points[i + 1].x()), ys.map(s.points[i + 1].y()));
                        // Relies on x ascending: were b in a column left of a, the loop would not
                        // run and the segment would leave no mark.
                        for (std::size_t c = column(a.x()); c <= column(b.x()); ++c) {
                            // The height is taken at the column's centre: column 3 at ratio 2 has
                            // it at 1.75. The centre can lie outside a short segment, so t is
                            // clamped; from 1.6 to 1.7 it would be 1.5 and becomes 1, the
                            // segment's end. Equal x values take t as 0 instead of dividing by
                            // zero.
                            const double cx = (static_cast<double>(c) + 0.5) / ratio;
                            const double t = b.x() > a.x() ? std::clamp((cx - a.x()) / (b.x() - a.x()), 0.0, 1.0) : 0.0;
                            top[c] = std::min(top[c], a.y() + t * (b.y() - a.y()));
                            // A later run can still raise the column's top, but the colour stays
                            // that of the first.
                            if (!set[c]) {
                                set[c] = true;
                                color[c] = rgba;
                            }
                        }
                    }
                }
                // The strips go into one image of the plot's device pixels, drawn with one
                // blit: a thousand small rectangle fills cost the raster engine far more.
                const int h = std::max(1, static_cast<int>(std::ceil(plot.height() * ratio)));
                QImage image(static_cast<int>(n), h, QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::transparent);
                // Columns no run has reached keep 0 for both, an empty row range, and stay
                // transparent.
                std::vector<int> from(n, 0), to(n, 0);
                for (std::size_t c = 0; c < n; ++c) {
                    if (!set[c])
                        continue;
                    // The rows whose centres lie between the top and the base, as a rectangle fill takes them.
                    const double lo = std::min(top[c], basePx) * ratio, hi = std::max(top[c], basePx) * ratio;
                    // A strip from 2.3 to 5.6 gives 2 and 6, hence rows 2 to 5, whose centres 2.5
                    // to 5.5 lie between the two. The clamp cuts strips that reach above or below
                    // the plot.
                    from[c] = std::clamp(static_cast<int>(std::ceil(lo - 0.5)), 0, h);
                    to[c] = std::clamp(static_cast<int>(std::ceil(hi - 0.5)), 0, h);
                    // The opacity is mixed in here because paint draws image layers without
                    // looking at their colour or opacity. The image format expects premultiplied
                    // values.
                    color[c] = qPremultiply(withOpacity(QColor::fromRgba(color[c]), s.opacity).rgba());
                }
                for (int y = 0; y < h; ++y) {
                    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                    for (std::size_t c = 0; c < n; ++c)
                        if (y >= from[c] && y < to[c])
                            line[c] = color[c];
                }
                // Makes the image measure n / ratio units when drawn, so each of its pixels lands
                // on one device pixel instead of being enlarged.
                image.setDevicePixelRatio(ratio);
                Layer layer;
                layer.image = std::move(image);
                layers_.push_back(std::move(layer));
                break;
            }
            for (const ChartRun& run : runs) {
                const std::size_t end = std::min(run.end, s.points.size());
                // Skips runs without points, since front() and back() below need at least one.
                if (run.begin + 1 > end)
                    continue;
                std::vector<QPointF> px = toPixels(s.points, run.begin, end);
                // Straight runs are thinned whatever their density. A monotone run keeps all its
                // points until it is too dense, because the curve's shape depends on them.
                if (!s.monotone || tooDense(px))
                    px = decimatedLine(px, ratio);
                const QRgb key = run.color.rgba();
                auto [it, fresh] = slot.try_emplace(key, byColor.size());
                if (fresh)
                    byColor.emplace_back(key, QPainterPath());
                QPainterPath& path = byColor[it->second].second;
                // The outline starts and ends on the base, level with the run's first and last x,
                // so each run is a closed shape of its own and no area spans the gap between two
                // runs.
                path.moveTo(px.front().x(), basePx);
                if (s.monotone) {
                    appendMonotoneCubic(path, px);
                } else {
                    for (const QPointF& p : px)
                        path.lineTo(p);
                }
                path.lineTo(px.back().x(), basePx);
                path.closeSubpath();
            }
            for (auto& [rgba, path] : byColor) {
                // Runs of one colour share a path. Under the default odd-even rule a spot covered
                // by two of them would be left empty.
                path.setFillRule(Qt::WindingFill);
                layers_.push_back({std::move(path), QColor::fromRgba(rgba), s.opacity, 0, true, {}});
            }
            break;
        }
        case ChartSeries::Kind::line: {
            // An empty line adds no layer; front() below needs a point.
            if (s.points.empty())
                break;
            std::vector<QPointF> px = toPixels(s.points, 0, s.points.size());
            // A dense line is kept as an image instead of a path to stroke. As with the strips,
            // colour and opacity go into its pixels, so the layer's other fields stay at their
            // defaults.
            if (tooDense(px)) {
                Layer layer;
                layer.image = denseLineImage(decimatedLine(px, ratio), plot.size(), ratio, s.width,
                                             qPremultiply(withOpacity(seriesColor, s.opacity).rgba()));
                layers_.push_back(std::move(layer));
                break;
            }
            QPainterPath path;
            path.moveTo(px.front());
            if (s.monotone) {
                appendMonotoneCubic(path, px);
            } else {
                for (std::size_t i = 1; i < px.size(); ++i)
                    path.lineTo(px[i]);
            }
            layers_.push_back({std::move(path), seriesColor, s.opacity, s.width, false, {}});
            break;
        }
        case ChartSeries::Kind::bars: {
            std::vector<std::pair<QRgb, QPainterPath>> byColor;
            std::map<QRgb, std::size_t> slot;
            // Used by upright bars only; horizontal ones map the base along x instead.
            const double basePx = ys.map(s.base);
            for (const ChartRun& run : runs) {
                const QRgb key = run.color.rgba();
                auto [it, fresh] = slot.try_emplace(key, byColor.size());
                if (fresh)
                    byColor.emplace_back(key, QPainterPath());
                for (std::size_t i = run.begin; i < std::min(run.end, s.points.size()); ++i) {
                    if (s.horizontal) {
                        // Here the point's y is the bar's place and its x the bar's length, so the
                        // width is added in y units.
                        const double y0 = ys.map(s.points[i].y() - s.width / 2);
                        const double y1 = ys.map(s.points[i].y() + s.width / 2);
                        const double x = xs.map(s.points[i].x()), from = xs.map(s.base);
                        byColor[it->second].second.addRect(QRectF(QPointF(std::min(x, from), std::min(y0, y1)),
                                                                  QPointF(std::max(x, from), std::max(y0, y1))));
                        continue;
                    }
                    const double x0 = xs.map(s.points[i].x() - s.width / 2);
                    const double x1 = xs.map(s.points[i].x() + s.width / 2);
                    const double y = ys.map(s.points[i].y());
                    // The corners are sorted because y is flipped and a bar may hang below its
                    // base. On a plot 100 high for 0 to 10, value 4 over base 0 spans 60 to 100,
                    // and value 4 under base 5 spans 50 to 60.
                    byColor[it->second].second.addRect(QRectF(QPointF(std::min(x0, x1), std::min(y, basePx)),
                                                              QPointF(std::max(x0, x1), std::max(y, basePx))));
                }
            }
            for (auto& [rgba, path] : byColor)
                layers_.push_back({std::move(path), QColor::fromRgba(rgba), s.opacity, 0, true, {}});
            break;
        }
        case ChartSeries::Kind::points: {
            QPainterPath path;
            // The width is a diameter in painter units here, not in data units as for bars, so
            // dots keep their size when the scale changes.
            for (const QPointF& p : toPixels(s.points, 0, s.points.size()))
                path.addEllipse(p, s.width / 2, s.width / 2);
            layers_.push_back({std::move(path), seriesColor, s.opacity, 0, true, {}});
            break;
        }
        }
    }
    // Together with dirty_, these are what paint compares to decide whether the layers still fit.
    builtSize_ = plot.size();
    builtRatio_ = ratio;
    dirty_ = false;
}

void ChartRenderer::paint(QPainter& painter, const QRectF& rect, qreal devicePixelRatio)
{
    const QRectF plot = plotRect(rect);
    // The ratio counts as well as the size because thinning, strips and dense images are worked
    // out per device pixel.
    if (dirty_ || plot.size() != builtSize_ || devicePixelRatio != builtRatio_)
        rebuild(plot, devicePixelRatio);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setFont(content_.font);
    paintAxes(painter, plot, rect);

    painter.save();
    // Values outside the domain map to places beyond the plot; the clip cuts them off at its edge.
    painter.setClipRect(plot);
    // A band whose ends are equal or reversed draws nothing. It is filled before the layers so
    // that it lies behind the data.
    if (band_ && band_->hi > band_->lo) {
        const ChartScale xs = xScale(plot);
        const double a = xs.map(band_->lo), b = xs.map(band_->hi);
        painter.fillRect(QRectF(plot.left() + std::min(a, b), plot.top(), std::abs(b - a), plot.height()),
                         withOpacity(band_->color, band_->opacity));
    }
    // Must follow the band, which is placed in outer coordinates, and precede the layers, which
    // count from the plot's corner. The restore below undoes it for the rules.
    painter.translate(plot.topLeft());
    for (const Layer& layer : layers_) {
        if (!layer.image.isNull()) {
            painter.drawImage(QPointF(0, 0), layer.image);
        } else if (layer.fill) {
            painter.fillPath(layer.path, withOpacity(layer.color, layer.opacity));
        } else {
            QPen pen(withOpacity(layer.color, layer.opacity), layer.width);
            pen.setJoinStyle(Qt::RoundJoin);
            pen.setCapStyle(Qt::RoundCap);
            painter.strokePath(layer.path, pen);
        }
    }
    painter.restore();

    // Rules over the data.
    painter.save();
    // One unit wider than the plot, so that a rule lying exactly on its edge keeps its full width.
    painter.setClipRect(plot.adjusted(-1, -1, 1, 1));
    const ChartScale xs = xScale(plot);
    const ChartScale ys = yScale(plot);
    for (const ChartRule& rule : content_.rules) {
        QPen pen(withOpacity(rule.color, rule.opacity), rule.width);
        // Qt measures dash patterns in pen widths. Dividing by the width keeps them at 4 and 3
        // units: a rule 2 wide gets 2 and 1.5.
        if (rule.dashed)
            pen.setDashPattern({4.0 / rule.width, 3.0 / rule.width});
        painter.setPen(pen);
        if (rule.orientation == Qt::Vertical) {
            const double x = plot.left() + xs.map(rule.value);
            painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        } else {
            const double y = plot.top() + ys.map(rule.value);
            painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        }
    }
    painter.restore();

    // From here on the clip is gone, so texts, dots and the tooltip may reach into the margins.
    paintAnnotations(painter, plot);
    paintLegend(painter, rect);
    paintHover(painter, plot, rect);
    painter.restore();
}

void ChartRenderer::paintAxes(QPainter& painter, const QRectF& plot, const QRectF& rect) const
{
    const QFontMetricsF fm = metrics(content_.font);
    const QColor secondary = content_.secondary;
    const ChartScale xs = xScale(plot);
    const ChartScale ys = yScale(plot);
    // Grid and labels of the main vertical axis.
    if (content_.y.visible) {
        const QColor labels = content_.y.labelColor.isValid() ? content_.y.labelColor : secondary;
        for (const ChartTick& t : yTicks(plot)) {
            const double y = plot.top() + ys.map(t.value);
            // Ticks given with the content may lie outside the domain and are left out. Half a
            // unit of tolerance keeps those that rounding pushes just past an edge.
            if (y < plot.top() - 0.5 || y > plot.bottom() + 0.5)
                continue;
            if (content_.y.grid) {
                painter.setPen(QPen(withOpacity(secondary, 0.25), 0.5));
                painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
            }
            painter.setPen(labels);
            // The box ends short of the plot by the same tick length and gap that plotRect added
            // to the widest label, and is centred on the grid line.
            const QRectF box(rect.left(), y - fm.height() / 2, plot.left() - tickLength - gap - rect.left(),
                             fm.height());
            painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, t.label);
        }
        if (!content_.y.title.isEmpty()) {
            painter.save();
            painter.setPen(secondary);
            // After the quarter turn the text runs upwards, so -w / 2 centres it along the plot's
            // height, and the ascent keeps the glyph tops at the rectangle's left edge.
            painter.translate(rect.left() + fm.ascent(), plot.center().y());
            painter.rotate(-90);
            const double w = fm.horizontalAdvance(content_.y.title);
            painter.drawText(QPointF(-w / 2, 0), content_.y.title);
            painter.restore();
        }
    }
    if (content_.yRight) {
        const ChartAxis& axis = *content_.yRight;
        const QColor color = axis.labelColor.isValid() ? axis.labelColor : secondary;
        for (const ChartTick& t : axis.ticks) {
            // Placed with the left axis's scale, so the tick's value must be in y's units; its
            // label can show the matching figure of another unit.
            const double y = plot.top() + ys.map(t.value);
            if (y < plot.top() - 0.5 || y > plot.bottom() + 0.5)
                continue;
            painter.setPen(QPen(color, 1));
            painter.drawLine(QPointF(plot.right(), y), QPointF(plot.right() + tickLength, y));
            painter.drawText(QRectF(plot.right() + tickLength + gap, y - fm.height() / 2, rect.right() - plot.right(),
                                    fm.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, t.label);
        }
    }
    if (content_.x.visible) {
        painter.setPen(QPen(withOpacity(secondary, 0.6), 0.8));
        painter.drawLine(QPointF(plot.left(), plot.bottom()), QPointF(plot.right(), plot.bottom()));
        const QColor labels = content_.x.labelColor.isValid() ? content_.x.labelColor : secondary;
        // Far enough left that the first label always passes the overlap test.
        qreal lastRight = -1e9;
        for (const ChartTick& t : xTicks(plot)) {
            const double x = plot.left() + xs.map(t.value);
            if (x < plot.left() - 0.5 || x > plot.right() + 0.5)
                continue;
            if (content_.x.grid) {
                painter.setPen(QPen(withOpacity(secondary, 0.18), 0.5));
                painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
            }
            painter.setPen(QPen(withOpacity(secondary, 0.6), 0.8));
            painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + tickLength));
            const double w = fm.horizontalAdvance(t.label);
            // Limited by the whole rectangle rather than the plot, so an edge label may use the
            // margin but is shifted inwards before it would be cut off.
            double left = std::clamp(x - w / 2, rect.left(), rect.right() - w);
            // The tick mark and grid line are already drawn and stay when a label is dropped.
            // After a label ending at 120, one starting at 122 is skipped and one at 125 is drawn.
            if (left < lastRight + gap)
                continue;  // never let two labels overlap
            lastRight = left + w;
            painter.setPen(labels);
            painter.drawText(QPointF(left, plot.bottom() + tickLength + fm.ascent()), t.label);
        }
        // Sits one text line and a gap below the tick labels, in the room plotRect added for a
        // title.
        if (!content_.x.title.isEmpty()) {
            painter.setPen(secondary);
            const double w = fm.horizontalAdvance(content_.x.title);
            painter.drawText(QPointF(plot.center().x() - w / 2,
                                     plot.bottom() + tickLength + fm.height() + gap + fm.ascent()),
                             content_.x.title);
        }
    }
}

void ChartRenderer::paintAnnotations(QPainter& painter, const QRectF& plot) const
{
    if (content_.annotations.empty())
        return;
    painter.save();
    const QFont font = content_.annotationFont.value_or(content_.font);
    painter.setFont(font);
    const QFontMetricsF fm = metrics(font);
    const ChartScale xs = xScale(plot);
    const ChartScale ys = yScale(plot);
    for (const ChartAnnotation& a : content_.annotations) {
        const QPointF p(plot.left() + xs.map(a.at.x()), plot.top() + ys.map(a.at.y()));
        painter.setPen(a.color.isValid() ? a.color : content_.secondary);
        const double w = fm.horizontalAdvance(a.text);
        // Above, the descent is taken off so that the text's lowest part clears the point by the
        // gap. To the right, the baseline is lowered to centre the text: ascent 10 and descent 4
        // put it 3 below the point, 7 units reaching either way.
        if (a.place == ChartAnnotation::Place::above)
            painter.drawText(QPointF(p.x() - w / 2, p.y() - gap - fm.descent()), a.text);
        else
            painter.drawText(QPointF(p.x() + gap, p.y() + (fm.ascent() - fm.descent()) / 2), a.text);
    }
    painter.restore();
}

void ChartRenderer::paintLegend(QPainter& painter, const QRectF& rect) const
{
    if (content_.legend.empty())
        return;
    const QFontMetricsF fm = metrics(content_.font);
    // The row stands one gap above the rectangle's bottom, within the two gaps and one line that
    // plotRect sets aside.
    const double y = rect.bottom() - gap - fm.height();
    double x = rect.left() + 6;
    for (const ChartLegendItem& item : content_.legend) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(item.color);
        const double side = std::round(fm.height() * 0.7);
        painter.drawRoundedRect(QRectF(x, y + (fm.height() - side) / 2, side, side), 2, 2);
        x += side + gap;
        painter.setPen(content_.secondary);
        painter.drawText(QPointF(x, y + fm.ascent()), item.label);
        x += fm.horizontalAdvance(item.label) + 14;
    }
}

// Drawn last so that it covers everything else. The crosshair, the dots and the tooltip share one
// x, given in data units like the dots' y values.
void ChartRenderer::paintHover(QPainter& painter, const QRectF& plot, const QRectF& rect) const
{
    if (!hover_)
        return;
    const ChartScale xs = xScale(plot);
    const ChartScale ys = yScale(plot);
    const double x = plot.left() + xs.map(hover_->x);
    QPen vertical(withOpacity(content_.secondary, 0.55), 1);
    vertical.setDashPattern({4, 3});
    painter.setPen(vertical);
    painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    if (hover_->y) {
        QPen horizontal(withOpacity(content_.secondary, 0.3), 1);
        horizontal.setDashPattern({4, 3});
        painter.setPen(horizontal);
        const double y = plot.top() + ys.map(*hover_->y);
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    for (const auto& dot : hover_->dots) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot.color.isValid() ? dot.color : content_.foreground);
        painter.drawEllipse(QPointF(x, plot.top() + ys.map(dot.y)), dot.diameter / 2, dot.diameter / 2);
    }
    if (!hover_->tooltip)
        return;
    const ChartTooltip& tip = *hover_->tooltip;
    const QFont boldFont = bold(content_.font);
    const QFontMetricsF fm = metrics(content_.font);
    const QFontMetricsF fmBold = metrics(boldFont);
    constexpr double inset = 6, spacing = 3, labelGap = 8;
    // The box is as wide as its widest line, where a row needs its label, a gap and its value in
    // bold.
    double width = tip.title.isEmpty() ? 0 : fmBold.horizontalAdvance(tip.title);
    for (const auto& row : tip.rows)
        width = std::max(width, fm.horizontalAdvance(row.label) + labelGap + fmBold.horizontalAdvance(row.value));
    const std::size_t lines = tip.rows.size() + (tip.title.isEmpty() ? 0 : 1);
    // Besides sparing an empty box, this keeps lines - 1 below from wrapping around, since the
    // count is unsigned.
    if (lines == 0)
        return;
    // Three lines of 15 units with two spacings make 51, and the insets bring the box to 63.
    const double height = static_cast<double>(lines) * fm.height() + spacing * static_cast<double>(lines - 1);
    QRectF box(0, 0, std::ceil(width + 2 * inset), std::ceil(height + 2 * inset));
    box.moveTop(plot.top() + gap);
    // Centred on the crosshair, then pushed back inside: in a rectangle from 0 to 400 a box 100
    // wide starts at 0 for x 20 and at 300 for x 390. The max keeps the upper limit from falling
    // below the lower when the box is wider than the rectangle.
    box.moveLeft(std::clamp(x - box.width() / 2, rect.left(), std::max(rect.left(), rect.right() - box.width())));
    painter.setPen(QPen(withOpacity(content_.secondary, 0.35), 1));
    painter.setBrush(content_.tooltipBackground);
    // Half a unit inwards keeps the whole width of the outline inside the box.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    double y = box.top() + inset;
    if (!tip.title.isEmpty()) {
        painter.setFont(boldFont);
        painter.setPen(content_.foreground);
        painter.drawText(QPointF(box.left() + inset, y + fmBold.ascent()), tip.title);
        // The same step as in the height above, also after the bold title; the two must change
        // together or the rows drift out of the box.
        y += fm.height() + spacing;
    }
    for (const auto& row : tip.rows) {
        painter.setFont(content_.font);
        painter.setPen(content_.secondary);
        painter.drawText(QPointF(box.left() + inset, y + fm.ascent()), row.label);
        painter.setFont(boldFont);
        painter.setPen(row.color.isValid() ? row.color : content_.foreground);
        const double w = fmBold.horizontalAdvance(row.value);
        painter.drawText(QPointF(box.right() - inset - w, y + fmBold.ascent()), row.value);
        y += fm.height() + spacing;
    }
    painter.setFont(content_.font);
}

} // namespace corvel
