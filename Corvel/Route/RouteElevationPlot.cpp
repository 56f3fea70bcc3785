/*
 * Draws the route's altitude against distance in one of two stacked charts and offers the buttons
 * that zoom and pan it. Model signals lead to the refresh methods, which read the model again and
 * hand fresh values to the charts. Junction drags and button clicks go the other way, into the
 * model, and their effect comes back only through those signals, so the widgets hold no zoom or
 * stage state of their own. The model is kept by reference and has to outlive them.
 */
#include "Corvel/Route/RouteElevationPlot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QToolButton>

#include "Corvel/Charts/SlopeProfileChart.h"
#include "Corvel/Route/RouteElevationPlotModel.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

namespace {
const QColor plotBlue(0, 122, 255);
} // namespace

PlainElevationChart::PlainElevationChart(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("plainElevationChart"));
    setAccessibleName(QStringLiteral("Profil"));
}

// The renderer keeps the content, so a later repaint needs nothing from the model; update() only
// queues the paint.
void PlainElevationChart::setContent(ChartContent content)
{
    renderer_.setContent(std::move(content));
    update();
}

void PlainElevationChart::render(QPainter& painter, const QRectF& rect, qreal devicePixelRatio)
{
    renderer_.paint(painter, rect, devicePixelRatio);
}

void PlainElevationChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    renderer_.paint(painter, QRectF(rect()), devicePixelRatioF());
}

RouteElevationPlot::RouteElevationPlot(RouteElevationPlotModel& model, QWidget* parent)
    : QWidget(parent), model_(model), stack_(new QStackedLayout(this)), slope_(new SlopeProfileChart(this)),
      plain_(new PlainElevationChart(this))
{
    setObjectName(QStringLiteral("elevationPlot"));
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(slope_);
    stack_->addWidget(plain_);
    // A stacked layout takes its minimum size from all its pages, shown or hidden, so a minimum
    // height on this chart would bind the plain plot too.
    slope_->setMinimumHeight(0);
    slope_->setTooltip([this](const SlopeHoverSample& s) { return model_.tooltip(s); });
    // The chart passes on the raw distance under the pointer; the model snaps it to a track point
    // and keeps it between the neighbouring boundaries. Saving waits for the end of the drag.
    slope_->setOnJunctionDrag([this](int junction, double km) { model_.dragStageJunction(junction, km); });
    slope_->setOnJunctionDragEnded([this] { model_.endJunctionDrag(); });
    connect(&model_, &RouteElevationPlotModel::chartDataChanged, this, &RouteElevationPlot::refreshData);
    connect(&model_, &RouteElevationPlotModel::junctionsChanged, this, &RouteElevationPlot::refreshJunctions);
    connect(&model_, &RouteElevationPlotModel::zoomChanged, this, &RouteElevationPlot::refreshZoom);
    // The signals report only later changes, so the first fill and the first choice of chart are
    // made here.
    refreshData();
}

bool RouteElevationPlot::showsSlopePlot() const { return stack_->currentWidget() == slope_; }

void RouteElevationPlot::refreshData()
{
    const bool slope = model_.showsSlopePlot();
    // Without slope data the chart is emptied, so nothing from an earlier state stays in it, and
    // chartData() is not asked to build its cache.
    slope_->setData(slope ? model_.chartData() : SlopeProfileChartData{});
    // The plot's hover is the screen's one focus: a hover here shows on the map, one there shows here.
    slope_->setTrackFocus(&model_.focus(), model_.focusCoordinates());
    if (slope) {
        refreshJunctions();
        stack_->setCurrentWidget(slope_);
        return;
    }
    slope_->setJunctions({});
    // The plain plot: a blue area from the axis' floor and its line.
    const ClosedRange y = model_.plotAltitudeDomain();
    // The zoom reaches this plot only through its x scale, which is part of the content; hence
    // refreshZoom has to rebuild the content here.
    const ClosedRange x = model_.visibleKmRange();
    ChartContent c;
    c.font = Style::captionFont();
    c.foreground = palette().color(QPalette::WindowText);
    c.secondary = Style::secondaryColor(palette());
    c.x.scale = ChartScale(x.lo, x.hi);
    c.x.grid = false;
    c.y.scale = ChartScale(y.lo, y.hi);
    ChartSeries area;
    area.kind = ChartSeries::Kind::area;
    area.color = plotBlue;
    area.opacity = 0.15;
    // The axis seldom starts at zero: with altitudes from 800 to 1200 m it runs from 800 to 1232,
    // so the fill has to stand on 800.
    area.base = y.lo;
    ChartSeries line;
    line.kind = ChartSeries::Kind::line;
    line.color = plotBlue;
    line.width = 1.2;
    // Both series get the same points, so the line follows the upper edge of the fill.
    for (const auto& p : model_.plotPoints()) {
        area.points.emplace_back(p.km, p.alt);
        line.points.emplace_back(p.km, p.alt);
    }
    c.series.push_back(std::move(area));
    c.series.push_back(std::move(line));
    plain_->setContent(std::move(c));
    stack_->setCurrentWidget(plain_);
}

void RouteElevationPlot::refreshJunctions()
{
    // In plain mode refreshData has cleared the junctions; this test keeps a later stage change
    // from putting them back.
    if (model_.showsSlopePlot())
        slope_->setJunctions(model_.stageJunctionsKm());
}

void RouteElevationPlot::refreshZoom()
{
    // The slope chart can move its visible range over the data it already has, which spares a full
    // setData on each zoom or pan step.
    if (model_.showsSlopePlot())
        slope_->setVisibleDomain(model_.visibleKmRange());
    else
        refreshData();
}

void RouteElevationPlot::render(QPainter& painter, const QRectF& rect, qreal devicePixelRatio)
{
    // The page on show decides, not the model, so a picture matches what the screen holds at that
    // moment.
    if (showsSlopePlot())
        slope_->render(painter, rect, devicePixelRatio);
    else
        plain_->render(painter, rect, devicePixelRatio);
}

namespace {
QToolButton* imageButton(const char* symbol, const QString& name, const QString& accessible, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    // The button has an icon and no text, so this name is what a screen reader announces, and the
    // tooltip repeats it for the pointer.
    b->setAccessibleName(accessible);
    b->setToolTip(accessible);
    b->setIcon(Icons::named(symbol));
    b->setIconSize(QSize(16, 16));
    b->setAutoRaise(true);
    return b;
}
} // namespace

RoutePlotZoomBar::RoutePlotZoomBar(RouteElevationPlotModel& model, QWidget* parent)
    : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("plotZoomBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* glyph = new QLabel(this);
    glyph->setPixmap(Icons::named("arrow.left.and.right.text.vertical", Style::secondaryColor(palette())).pixmap(14, 14));
    row->addWidget(glyph);
    zoomOut_ = imageButton("minus.magnifyingglass", QStringLiteral("zoomOut"), QStringLiteral("Dézoomer"), this);
    zoomIn_ = imageButton("plus.magnifyingglass", QStringLiteral("zoomIn"), QStringLiteral("Zoomer"), this);
    panLeft_ = imageButton("chevron.left", QStringLiteral("panLeft"), QStringLiteral("Vers le départ"), this);
    panRight_ = imageButton("chevron.right", QStringLiteral("panRight"), QStringLiteral("Vers l'arrivée"), this);
    whole_ = new QToolButton(this);
    whole_->setObjectName(QStringLiteral("showWholeProfile"));
    whole_->setText(QStringLiteral("Tout"));
    whole_->setAccessibleName(QStringLiteral("Tout"));
    whole_->setAutoRaise(true);
    whole_->setFont(Style::captionFont());
    window_ = new QLabel(this);
    window_->setObjectName(QStringLiteral("plotWindow"));
    // The caption font's digits are of one width, so the text does not jitter while panning.
    window_->setFont(Style::captionFont());
    Style::setTextColor(*window_, Style::secondaryColor(palette()));
    // The casts give the braced list one element type, which the loop needs to deduce it. The
    // order here is the order in the bar.
    for (QWidget* w : {static_cast<QWidget*>(zoomOut_), static_cast<QWidget*>(zoomIn_),
                       static_cast<QWidget*>(panLeft_), static_cast<QWidget*>(panRight_),
                       static_cast<QWidget*>(whole_), static_cast<QWidget*>(window_)})
        row->addWidget(w);
    // The stretch takes up the spare width, so the buttons stay at the left when "Tout" and the
    // bounds appear or vanish.
    row->addStretch(1);
    connect(zoomOut_, &QToolButton::clicked, &model_, &RouteElevationPlotModel::zoomOut);
    connect(zoomIn_, &QToolButton::clicked, &model_, &RouteElevationPlotModel::zoomIn);
    connect(panLeft_, &QToolButton::clicked, &model_, &RouteElevationPlotModel::panLeft);
    connect(panRight_, &QToolButton::clicked, &model_, &RouteElevationPlotModel::panRight);
    connect(whole_, &QToolButton::clicked, &model_, &RouteElevationPlotModel::showWholeProfile);
    connect(&model_, &RouteElevationPlotModel::zoomChanged, this, &RoutePlotZoomBar::refresh);
    refresh();
}

void RoutePlotZoomBar::refresh()
{
    // Only panning depends on being zoomed. The two zoom buttons stay enabled at their limits,
    // where the model finds the zoom unchanged and does nothing.
    const bool zoomed = model_.isZoomed();
    panLeft_->setEnabled(zoomed);
    panRight_->setEnabled(zoomed);
    whole_->setVisible(zoomed);
    window_->setVisible(zoomed);
    // There is no text while the whole route shows; the label is hidden then as well.
    window_->setText(QString::fromStdString(model_.windowText().value_or("")));
}

} // namespace corvel
