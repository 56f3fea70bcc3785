#include "Corvel/Charts/SensorChartView.h"

#include <QEvent>
#include <QPainter>

#include "Corvel/Style/Style.h"

namespace corvel {

namespace {

const QColor red(255, 59, 48);

} // namespace

SensorChartView::SensorChartView(const SensorSeries& series, QWidget* parent)
    : QWidget(parent), data_(SensorChartData::build(series))
{
    setObjectName(QStringLiteral("sensorChart"));
    setAccessibleName(QStringLiteral("Fréquence cardiaque"));
    setFixedHeight(chartHeight + 2 * margin);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    rebuild();
}

void SensorChartView::rebuild()
{
    ChartContent c;
    c.font = Style::captionFont();
    c.foreground = palette().color(QPalette::WindowText);
    c.secondary = Style::secondaryColor(palette());
    if (data_.samples.empty()) {
        const double now = 0;
        c.x.scale = ChartScale::time(now, now + 3600);
        c.x.visible = false;
    } else {
        c.x.scale = ChartScale::time(secondsSince1970(data_.samples.front().first),
                                     secondsSince1970(data_.samples.back().first));
    }
    c.x.grid = false;
    c.y.scale = ChartScale(data_.yLo, data_.yHi);
    c.y.title = QStringLiteral("bpm");
    ChartSeries area;
    area.kind = ChartSeries::Kind::area;
    area.color = red;
    area.opacity = 0.14;
    area.monotone = true;
    area.base = 0;
    ChartSeries line;
    line.kind = ChartSeries::Kind::line;
    line.color = red;
    line.width = 1.5;
    line.monotone = true;
    for (const auto& [date, value] : data_.samples) {
        area.points.emplace_back(secondsSince1970(date), value);
        line.points.emplace_back(secondsSince1970(date), value);
    }
    c.series.push_back(std::move(area));
    c.series.push_back(std::move(line));
    renderer_.setContent(std::move(c));
    update();
}

void SensorChartView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        rebuild();
}

void SensorChartView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = QRectF(rect()).adjusted(margin, 0, -margin, 0);
    p.setPen(Qt::NoPen);
    p.setBrush(palette().color(QPalette::Window).darker(106));
    p.drawRoundedRect(panel, 12, 12);
    const QRectF chart = panel.adjusted(margin, margin, -margin, -margin);
    p.setClipRect(chart);
    renderer_.paint(p, chart, devicePixelRatioF());
}

} // namespace corvel
