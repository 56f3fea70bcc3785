/*
 * Draws the stage's elevation profile with its connectors and turns left-button drags into handle
 * moves. A refresh reads the model once and hands the renderer a complete content; painting uses
 * only that content, so a model change shows after the next refresh. Mouse positions are converted
 * to kilometres through the same content's scale, which is why the constructor refreshes before
 * any event can arrive. The model decides which handle moves and where.
 */
#include "Corvel/Route/StageEditorChart.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <limits>
#include <map>

#include "Corvel/Route/StageEditorArrivalModel.h"
#include "Corvel/Route/StageEditorModel.h"
#include "Corvel/Style/Style.h"

namespace corvel {

namespace {

const QColor stageBlue(0, 122, 255);
const QColor routeGrey(142, 142, 147);
const QColor connectorOrange(255, 149, 0);

} // namespace

StageEditorChart::StageEditorChart(StageEditorModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("stageElevationChart"));
    setAccessibleName(QStringLiteral("Profil de l'étape"));
    setFixedHeight(170);
    setMouseTracking(false);
    refresh();
}

void StageEditorChart::refresh()
{
    const auto profile = model_.profilePlotPoints();
    const auto connectors = model_.arrivalModel().connectorPlotPoints();
    const auto [lo, hi] = model_.chartDomain();

    ChartContent c;
    const QPalette pal = palette();
    c.font = Style::captionFont();
    c.foreground = pal.color(QPalette::WindowText);
    c.secondary = Style::secondaryColor(pal);
    c.tooltipBackground = pal.color(QPalette::Base);
    c.x.scale = ChartScale(lo, hi);
    // The bounds start inverted, so if no point is read yLo stays above yHi, and the test below
    // falls back to 0 to 100.
    double yLo = std::numeric_limits<double>::max();
    double yHi = std::numeric_limits<double>::lowest();
    for (const auto* list : {&profile, &connectors})
        for (const auto& p : *list) {
            yLo = std::min(yLo, p.alt);
            yHi = std::max(yHi, p.alt);
        }
    if (yLo > yHi) {
        yLo = 0;
        yHi = 100;
    }
    // The margin is 8 % of the height range and at least 5: altitudes from 400 to 900 give a scale
    // of 360 to 940, and a flat 500 gives 495 to 505, so the scale never has zero height.
    const double pad = std::max((yHi - yLo) * 0.08, 5.0);
    c.y.scale = ChartScale(yLo - pad, yHi + pad);

    // Each region is its own series: the grey before and after, the blue stage, the orange connectors.
    std::map<std::string, std::vector<QPointF>> regions;
    // The map sorts by name, so this list keeps the order in which regions first appear, profile
    // before connectors.
    std::vector<std::string> order;
    for (const auto* list : {&profile, &connectors})
        for (const auto& p : *list) {
            auto [it, inserted] = regions.try_emplace(p.region);
            if (inserted)
                order.push_back(p.region);
            it->second.push_back({p.km, p.alt});
        }
    const auto colorOf = [](const std::string& region) {
        return region == "etape" ? stageBlue
             : region == "depart" || region == "arrivee" ? connectorOrange
                                                            : routeGrey;
    };
    // All areas go into the series list before the first line, so a renderer that paints in list
    // order covers no outline with a neighbour's fill. The points are copied here because the
    // second loop needs them again.
    for (const auto& name : order) {
        auto points = regions[name];
        std::sort(points.begin(), points.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
        ChartSeries area;
        area.kind = ChartSeries::Kind::area;
        area.points = points;
        area.color = colorOf(name);
        area.opacity = name == "avant" || name == "apres" ? 0.18 : 0.22;
        // The fill goes down to the bottom of the padded scale rather than to altitude 0, which
        // may lie far below the plot.
        area.base = yLo - pad;
        c.series.push_back(area);
    }
    for (const auto& name : order) {
        auto points = regions[name];
        std::sort(points.begin(), points.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
        ChartSeries line;
        line.kind = ChartSeries::Kind::line;
        line.points = std::move(points);
        line.color = colorOf(name);
        line.width = 1.5;
        c.series.push_back(line);
    }
    // The handles: rules at the stage's start (not for the first stage) and end (not for the last).
    if (const Stage* stage = model_.currentStage(); stage && !model_.dists().empty()) {
        const auto& d = model_.dists();
        // An index outside the distances is pulled to the nearest entry: with 100 entries, 120
        // reads entry 99. The test above rules out an empty list. Dividing by 1000 gives the axis
        // its kilometres, so 12500 becomes 12.5.
        const auto at = [&](std::int64_t i) {
            return d[static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, static_cast<std::int64_t>(d.size()) - 1))] / 1000;
        };
        if (model_.hasStartHandle())
            c.rules.push_back({Qt::Vertical, at(stage->startIndex), connectorOrange, 1, 3, false});
        if (model_.hasEndHandle())
            c.rules.push_back({Qt::Vertical, at(stage->endIndex), connectorOrange, 1, 3, false});
    }
    renderer_.setContent(std::move(c));
    update();
}

QRectF StageEditorChart::plotRect() const { return renderer_.plotRect(QRectF(rect())); }

double StageEditorChart::xForKm(double km) const
{
    const QRectF plot = plotRect();
    const auto& s = renderer_.content().x.scale;
    const double span = s.hi() - s.lo();
    // Linear from the left edge: on a scale from 10 to 30 and a plot 400 wide starting at 50, km
    // 15 falls at 50 + 5 / 20 * 400 = 150. A scale without span gives the left edge instead of
    // dividing by zero.
    return plot.left() + (span > 0 ? (km - s.lo()) / span * plot.width() : 0);
}

std::optional<double> StageEditorChart::kmAt(double x) const
{
    const QRectF plot = plotRect();
    // A plot with no width has no kilometre to give; the model then receives an empty value.
    if (plot.width() <= 0)
        return std::nullopt;
    return renderer_.xValueAt(QRectF(rect()), x);
}

void StageEditorChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    renderer_.paint(painter, QRectF(rect()), devicePixelRatioF());
}

void StageEditorChart::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    pressAt_ = event->position();
    // The model hears of the drag at the press itself, with start and current position equal,
    // before any movement.
    model_.dragHandle(kmAt(pressAt_->x()), kmAt(event->position().x()));
}

void StageEditorChart::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressAt_)
        return;
    // The press is kept in pixels and converted again on each move, so both values use the same
    // scale even if a refresh changed it during the drag.
    model_.dragHandle(kmAt(pressAt_->x()), kmAt(event->position().x()));
}

void StageEditorChart::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button leaves the drag running; only the left button ends it, and only
    // after a press seen here.
    if (event->button() != Qt::LeftButton || !pressAt_)
        return;
    pressAt_.reset();
    model_.endHandleDrag();
}

} // namespace corvel
