/*
 * Shows a fixed series of samples over time as a filled curve and ties its crosshair to a shared
 * focus. rebuild() turns the samples into renderer content and runs again when the palette or font
 * changes. Pointer moves and focus changes both end in showSample(), which keeps hovered_ and the
 * renderer's hover in step. The pointer path also writes the focus, with settingFocus_ raised so
 * that the resulting signal does not come back through showFocusHover().
 */
#include "Corvel/Charts/SensorChartView.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "Corvel/Style/Style.h"
#include "CorvelMapKit/View/TrackFocus.h"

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
    setMouseTracking(true);
    rebuild();
}

void SensorChartView::setTrackFocus(TrackFocus* focus)
{
    // Without this the old focus would go on moving the crosshair, and setting the same focus
    // twice would connect it twice.
    if (focus_)
        disconnect(focus_, nullptr, this, nullptr);
    focus_ = focus;
    if (focus_)
        connect(focus_, &TrackFocus::hoveredChanged, this, &SensorChartView::showFocusHover);
    showFocusHover();
}

QRectF SensorChartView::chartRect() const
{
    // The first inset is the panel of paintEvent(), the second the space inside it. A 480 by 224
    // widget gives a chart 432 wide and 200 high. Painting and pointer lookup must share this
    // rectangle, or the crosshair would miss the pointer.
    return QRectF(rect()).adjusted(margin, 0, -margin, 0).adjusted(margin, margin, -margin, -margin);
}

void SensorChartView::showSample(std::optional<std::size_t> sample)
{
    // An index past the end counts as none, so a set hovered_ can index the samples below.
    if (sample && *sample >= data_.samples.size())
        sample.reset();
    if (sample == hovered_)
        return;
    hovered_ = sample;
    if (!hovered_) {
        renderer_.setHover(std::nullopt);
    } else {
        const auto& [date, value] = data_.samples[*hovered_];
        ChartHover h;
        h.x = secondsSince1970(date);
        h.dots.push_back({value, red, 6.7});
        renderer_.setHover(std::move(h));
    }
    update();
}

void SensorChartView::showFocusHover()
{
    if (!focus_ || settingFocus_)
        return;
    const auto& hovered = focus_->hovered();
    if (!hovered || data_.records.empty()) {
        showSample(std::nullopt);
        return;
    }
    // The nearest sample of the record hovered elsewhere (the samples may be thinned).
    const auto& r = data_.records;
    // Needs the record indices in ascending order, one per sample. With records 0, 10, 20 and a
    // hovered index of 14, after is 20 and k is 2; 4 is less than 6, so k becomes 1. At 15 the tie
    // keeps the later one.
    const auto after = std::lower_bound(r.begin(), r.end(), hovered->index);
    std::size_t k = static_cast<std::size_t>(after - r.begin());
    if (k == r.size() || (k > 0 && hovered->index - r[k - 1] < *after - hovered->index))
        k = k == 0 ? 0 : k - 1;
    showSample(k);
}

void SensorChartView::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    if (data_.samples.empty())
        return;
    const double x = renderer_.xValueAt(chartRect(), event->position().x());
    const auto& samples = data_.samples;
    const auto after = std::lower_bound(samples.begin(), samples.end(), x, [](const auto& sample, double value) {
        return secondsSince1970(sample.first) < value;
    });
    std::size_t k = static_cast<std::size_t>(after - samples.begin());
    // The end is tested first because after cannot be dereferenced there; past the last sample, k
    // steps back to it.
    if (k == samples.size()
        || (k > 0 && x - secondsSince1970(samples[k - 1].first) < secondsSince1970(after->first) - x))
        k = k == 0 ? 0 : k - 1;
    showSample(k);
    if (focus_ && k < data_.records.size()) {
        settingFocus_ = true;
        focus_->setHovered(TrackFocus::Point{data_.records[k], {}});
        settingFocus_ = false;
    }
}

void SensorChartView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    showSample(std::nullopt);
    if (focus_) {
        settingFocus_ = true;
        focus_->setHovered(std::nullopt);
        settingFocus_ = false;
    }
}

void SensorChartView::rebuild()
{
    ChartContent c;
    c.font = Style::captionFont();
    c.foreground = palette().color(QPalette::WindowText);
    c.secondary = Style::secondaryColor(palette());
    if (data_.samples.empty()) {
        // Without samples there is no first or last time, so a hidden one-hour axis stands in.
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
    // The content holds copies of the font and colours, so it must be built anew to follow them.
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
    const QRectF chart = chartRect();
    // Set after the panel is drawn, which reaches beyond the chart and would otherwise be cut.
    p.setClipRect(chart);
    renderer_.paint(p, chart, devicePixelRatioF());
}

} // namespace corvel
