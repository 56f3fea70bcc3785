/*
 * Draws a profile with its heart-rate line, junctions and selected band, and turns pointer input
 * into hovers, range drags or junction drags. rebuildContent() makes the renderer's content from
 * data_, while updateOverlays() sets just the band and the crosshair, so pointer moves need no
 * rebuild. Sample indices refer to data_.hover; sampleTrackIndices() maps them to the points of
 * the track that the shared focus counts in. highlight() writes the focus and showFocusHover()
 * reads it, with settingFocus_ keeping the first from triggering the second. Callers change
 * selectedIndex_ or the drag samples first and then call updateOverlays().
 */
#include "Corvel/Charts/SlopeProfileChart.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include "Corvel/Style/Style.h"
#include "CorvelCore/Profile/ProfileTrackIndex.h"
#include "CorvelCore/Profile/SlopeProfileData.h"

namespace corvel {

namespace Rules = SlopeProfileChartRules;

namespace {

// Straight-line distance from the press: a move of (4, 4) is about 5.7 and not yet a drag, (5, 4)
// is about 6.4 and starts one.
constexpr double dragThreshold = 6;

const QColor heartRateRed(255, 59, 48);
const QColor junctionOrange(255, 149, 0);

} // namespace

QColor toQColor(const ColorComponents& c, qreal alpha)
{
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                            static_cast<float>(alpha));
}

SlopeProfileChart::SlopeProfileChart(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("slopeProfileChart"));
    setAccessibleName(QStringLiteral("Profil"));
    setMouseTracking(true);
    setMinimumHeight(140);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    rebuildContent();
}

void SlopeProfileChart::setData(SlopeProfileChartData data)
{
    data_ = std::move(data);
    // These indices and the cached mapping belong to the old samples, so they go before
    // rebuildContent(), which ends by reading them for the overlays. The junctions live outside
    // data_ and stay.
    selectedIndex_.reset();
    dragStart_.reset();
    dragCurrent_.reset();
    sampleTrackIndices_.reset();
    rebuildContent();
}

void SlopeProfileChart::setTrackFocus(TrackFocus* focus, std::vector<Coordinate> coordinates,
                                      std::vector<double> distances)
{
    if (focus_)
        disconnect(focus_, nullptr, this, nullptr);
    focus_ = focus;
    focusCoordinates_ = std::move(coordinates);
    focusDistances_ = std::move(distances);
    // The distances are read with indices into the coordinates, so a list of another length is
    // dropped. highlightRange() then places the ends of a stretch at samples instead.
    if (focusDistances_.size() != focusCoordinates_.size())
        focusDistances_.clear();
    // The cached mapping was made against the previous coordinates.
    sampleTrackIndices_.reset();
    if (focus_) {
        connect(focus_, &TrackFocus::hoveredChanged, this, &SlopeProfileChart::showFocusHover);
        connect(focus_, &TrackFocus::selectedRangeChanged, this, &SlopeProfileChart::updateOverlays);
    }
    showFocusHover();
    // Needed besides showFocusHover(), which returns early when the hovered sample has not
    // changed, although the selected stretch may have.
    updateOverlays();
}

void SlopeProfileChart::clearHighlight()
{
    // highlight() writes just the focus and ignores its echo, so the chart's own selection must be
    // reset here.
    selectedIndex_.reset();
    highlight(std::nullopt);
    updateOverlays();
}

const std::vector<std::size_t>& SlopeProfileChart::sampleTrackIndices() const
{
    // Built on first use and kept until setData() or setTrackFocus() drops it; the returned
    // reference holds no longer than that.
    if (!sampleTrackIndices_)
        sampleTrackIndices_ = ProfileTrackIndex::trackIndices(data_.hover, focusCoordinates_);
    return *sampleTrackIndices_;
}

void SlopeProfileChart::showFocusHover()
{
    // A drag shows its own point; the focus follows it.
    if (!focus_ || pressPosition_ || settingFocus_)
        return;
    std::optional<std::size_t> index;
    if (const auto& hovered = focus_->hovered())
        index = ProfileTrackIndex::sampleForTrackIndex(sampleTrackIndices(), hovered->index);
    if (index == selectedIndex_)
        return;
    // Set directly and not through highlight(), which would write the focus back. A focus without
    // a hovered point gives no index and so removes the crosshair.
    selectedIndex_ = index;
    updateOverlays();
}

std::optional<ClosedRange> SlopeProfileChart::highlightRange() const
{
    const std::optional<TrackFocus::Range> range = focus_ ? focus_->selectedRange() : std::nullopt;
    if (!range || data_.hover.empty())
        return std::nullopt;
    const std::vector<std::size_t>& indices = sampleTrackIndices();
    // The interpolation reads indices[i] and hover[i] as a pair, so both lists must have the same
    // length.
    if (!focusDistances_.empty() && indices.size() == data_.hover.size()) {
        // Between the two samples around each end, by the track's own metres:
        // a stretch between two altitudes (a sparse or thinned profile) has
        // its band where it lies, not at a sample.
        const auto xAt = [&](std::size_t point) {
            // Finds the first sample beyond the point, which needs ascending indices. If several
            // samples share the point, the left neighbour is the last of them. Points before the
            // first sample or from the last one on take the x of that end.
            const auto after = std::upper_bound(indices.begin(), indices.end(), point);
            if (after == indices.begin())
                return data_.hover.front().x;
            if (after == indices.end())
                return data_.hover.back().x;
            const auto i = static_cast<std::size_t>(after - indices.begin());
            const double d0 = focusDistances_[indices[i - 1]], d1 = focusDistances_[indices[i]];
            const double d = focusDistances_[std::min(point, focusDistances_.size() - 1)];
            // Two samples at the same distance would divide by zero; written this way, the test
            // also catches a NaN.
            if (!(d1 > d0))
                return data_.hover[i - 1].x;
            // With samples at 100 m and 300 m drawn at x 2.0 and 2.4, a point at 150 m has a share
            // of 0.25 and lands at 2.1. The clamp keeps it between its two samples.
            const double share = std::clamp((d - d0) / (d1 - d0), 0.0, 1.0);
            return data_.hover[i - 1].x + share * (data_.hover[i].x - data_.hover[i - 1].x);
        };
        const double x0 = xAt(range->first), x1 = xAt(range->last);
        if (!(x1 > x0))
            return std::nullopt;
        return ClosedRange{x0, x1};
    }
    // Without distances the ends go to samples. A stretch whose ends fall on one sample has no
    // width and shows no band.
    const std::optional<std::size_t> first = ProfileTrackIndex::sampleForTrackIndex(indices, range->first);
    const std::optional<std::size_t> last = ProfileTrackIndex::sampleForTrackIndex(indices, range->last);
    if (!first || !last || *first >= *last || data_.hover[*last].x < data_.hover[*first].x)
        return std::nullopt;
    return ClosedRange{data_.hover[*first].x, data_.hover[*last].x};
}

void SlopeProfileChart::setJunctions(std::vector<double> junctions)
{
    junctions_ = std::move(junctions);
    std::vector<ChartRule> rules;
    // Replaces just the rules, without rebuilding the series. rebuildContent() makes the same
    // rules from junctions_, so a change of colour or width belongs in both places.
    for (double x : junctions_)
        rules.push_back({Qt::Vertical, x, junctionOrange, 0.85, 2, false});
    renderer_.setRules(std::move(rules));
    update();
}

void SlopeProfileChart::setVisibleDomain(std::optional<ClosedRange> domain)
{
    if (data_.visibleDomain == domain)
        return;
    data_.visibleDomain = domain;
    rebuildContent();
}

void SlopeProfileChart::setTooltip(Tooltip tooltip)
{
    tooltip_ = std::move(tooltip);
    updateOverlays();
}

void SlopeProfileChart::rebuildContent()
{
    const QPalette& pal = palette();
    ChartContent c;
    c.font = Style::captionFont();
    c.foreground = pal.color(QPalette::WindowText);
    c.secondary = Style::secondaryColor(pal);
    c.tooltipBackground = pal.color(QPalette::Base);

    // Keeps the axis from being empty: the default data, with 0 for its upper bounds, gives 0 to 1
    // here and on the y axis below.
    const double xHi = std::max(1.0, data_.xDomainHi);
    c.x.scale = data_.visibleDomain ? ChartScale(data_.visibleDomain->lo, data_.visibleDomain->hi) : ChartScale(0, xHi);
    c.x.title = data_.xAxisLabel;
    c.x.grid = false;
    const double yLo = data_.yDomainLo;
    c.y.scale = ChartScale(yLo, std::max(data_.yDomainHi, yLo + 1));
    c.y.title = data_.yAxisLabel;

    // Filled runs: consecutive area points of one key.
    ChartSeries area;
    area.kind = ChartSeries::Kind::area;
    area.opacity = 0.65;
    area.base = yLo;
    area.points.reserve(data_.area.size());
    // Points at a key inside data_.area, which does not change during the loop, so no string is
    // copied.
    const std::string* key = nullptr;
    // Run keys ("%05d") come in the style map's own order: walk it rather than search it per run.
    auto nextStyle = data_.styleScale.begin();
    for (std::size_t i = 0; i < data_.area.size(); ++i) {
        const SlopeAreaPoint& p = data_.area[i];
        area.points.emplace_back(p.x, p.y);
        // A run starts where the key changes, and its start is the exclusive end of the run
        // before. Keys a, a, b give the runs 0 to 2 and 2 to 3; the end set on creation is
        // provisional until the next change or the close after the loop.
        if (!key || p.runKey != *key) {
            if (!area.runs.empty())
                area.runs.back().end = i;
            // Keys in map order hit nextStyle without a search. Another order still works through
            // find(), and a key without a style is drawn gray.
            const auto it = nextStyle != data_.styleScale.end() && nextStyle->first == p.runKey
                ? nextStyle
                : data_.styleScale.find(p.runKey);
            if (it != data_.styleScale.end())
                nextStyle = std::next(it);
            area.runs.push_back({i, i + 1, it == data_.styleScale.end() ? Qt::gray : toQColor(it->second)});
            key = &p.runKey;
        }
    }
    if (!area.runs.empty())
        area.runs.back().end = data_.area.size();
    c.series.push_back(std::move(area));

    ChartSeries line;
    line.kind = ChartSeries::Kind::line;
    line.width = 1.2;
    line.points.reserve(data_.line.size());
    for (const auto& p : data_.line)
        line.points.emplace_back(p.x, p.y);
    c.series.push_back(std::move(line));

    if (!data_.hrLine.empty()) {
        ChartSeries hr;
        hr.kind = ChartSeries::Kind::line;
        hr.color = heartRateRed;
        hr.width = 1;
        hr.monotone = true;
        // plotY is in the units of the left axis, so this line needs no scale of its own; the
        // right axis just adds labels in bpm.
        for (const auto& p : data_.hrLine)
            hr.points.emplace_back(p.x, p.plotY);
        c.series.push_back(std::move(hr));
        ChartAxis right;
        right.labelColor = heartRateRed;
        right.grid = false;
        for (const auto& t : data_.hrTicks) {
            // Ticks at most 0.5 apart in y share the label of the first such tick in the list: 120
            // bpm at y 10.0 and 121 bpm at 10.3 both read 120. A tick matches itself, so with
            // ordinary numbers the search finds one.
            const auto first = std::find_if(data_.hrTicks.begin(), data_.hrTicks.end(),
                                            [&](const HeartRateTick& u) { return std::abs(u.y - t.y) <= 0.5; });
            right.ticks.push_back({t.y, QString::number(first->bpm)});
        }
        c.yRight = std::move(right);
    }
    for (double x : junctions_)
        c.rules.push_back({Qt::Vertical, x, junctionOrange, 0.85, 2, false});
    renderer_.setContent(std::move(c));
    // The overlays take their accent from the palette and their positions from the samples, both
    // of which may just have changed.
    updateOverlays();
}

void SlopeProfileChart::updateOverlays()
{
    const QColor accent = Style::tintColor(palette());
    // A drag under way wins over the focus's stretch. While it still covers a single sample it has
    // no width, and the focus's band stays.
    if (dragStart_ && dragCurrent_ && *dragStart_ != *dragCurrent_ && *dragStart_ < data_.hover.size()
        && *dragCurrent_ < data_.hover.size()) {
        // A drag may run leftwards, so the two ends are put in order.
        const double a = data_.hover[*dragStart_].x, b = data_.hover[*dragCurrent_].x;
        renderer_.setBand(ChartBand{std::min(a, b), std::max(a, b), accent, 0.16});
    } else if (const std::optional<ClosedRange> band = highlightRange()) {
        renderer_.setBand(ChartBand{band->lo, band->hi, accent, 0.16});
    } else {
        renderer_.setBand(std::nullopt);
    }
    if (selectedIndex_ && *selectedIndex_ < data_.hover.size()) {
        const SlopeHoverSample& s = data_.hover[*selectedIndex_];
        ChartHover h;
        h.x = s.x;
        h.y = s.plotY;
        h.dots.push_back({s.plotY, {}, 6.7});
        if (s.hrPlotY)
            h.dots.push_back({*s.hrPlotY, heartRateRed, 6.3});
        if (tooltip_)
            h.tooltip = tooltip_(s);
        renderer_.setHover(std::move(h));
    } else {
        renderer_.setHover(std::nullopt);
    }
    update();
}

std::optional<double> SlopeProfileChart::xAt(QPointF position) const
{
    // A widget without an area has no plot to map a position into.
    if (width() <= 0 || height() <= 0)
        return std::nullopt;
    return renderer_.xValueAt(QRectF(rect()), position.x());
}

std::optional<std::size_t> SlopeProfileChart::sampleAt(QPointF position) const
{
    const auto x = xAt(position);
    if (!x)
        return std::nullopt;
    return Rules::nearestSample(data_.hover, *x);
}

double SlopeProfileChart::positionOfX(double x) const
{
    const QRectF plot = renderer_.plotRect(QRectF(rect()));
    // A copy, so setting its range to the plot's pixels leaves the renderer's own scale alone.
    // This is the reverse of xAt().
    ChartScale s = renderer_.content().x.scale;
    s.setRange(plot.left(), plot.right());
    return s.map(x);
}

void SlopeProfileChart::highlight(std::optional<std::size_t> index)
{
    const bool valid = index && *index < data_.hover.size();
    if (focus_) {
        std::optional<TrackFocus::Point> point;
        // A sample without a coordinate, like no sample at all, clears the focus's hovered point
        // instead of leaving the previous one.
        if (valid && data_.hover[*index].coordinate)
            point = TrackFocus::Point{sampleTrackIndices()[*index], *data_.hover[*index].coordinate};
        // The chart already shows its own sample; the focus's echo must not move it
        // (samples of one stop share a track point).
        settingFocus_ = true;
        focus_->setHovered(point);
        settingFocus_ = false;
    }
}

void SlopeProfileChart::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    if (pressPosition_ && dragsEnabled()) {
        // With a junction callback set, each drag is a junction drag, even if a range callback is
        // set too.
        if (onJunctionDrag_) {
            const auto v = xAt(pos);
            if (!v)
                return;
            if (!grabbedJunction_) {
                // Chosen by where the press was, not where the pointer is now, and kept until
                // release, so dragging past another junction does not switch to it.
                if (const auto start = xAt(*pressPosition_))
                    grabbedJunction_ = Rules::nearestJunction(junctions_, *start);
                if (!grabbedJunction_)
                    return;
            }
            // Reports the exact x under the pointer, not that of a sample. The samples are
            // searched after the call, so data the callback has replaced is already used.
            onJunctionDrag_(static_cast<int>(*grabbedJunction_), *v);
            if (const auto nearest = Rules::nearestSample(data_.hover, *v)) {
                // The dragged boundary's point shows with its tooltip.
                selectedIndex_ = nearest;
                highlight(nearest);
                updateOverlays();
            }
            return;
        }
        if (!rangeDragging_) {
            const QPointF d = pos - *pressPosition_;
            if (std::hypot(d.x(), d.y()) < dragThreshold)
                return;
            // Stays set until release: coming back within the threshold does not end the drag.
            rangeDragging_ = true;
        }
        const auto start = sampleAt(*pressPosition_);
        const auto current = sampleAt(pos);
        if (!start || !current)
            return;
        dragStart_ = start;
        dragCurrent_ = current;
        // A range drag shows its band without a crosshair, while the focus still receives the
        // sample under the pointer.
        selectedIndex_.reset();
        highlight(current);
        updateOverlays();
        return;
    }
    if (dragStart_ || grabbedJunction_)
        return;
    const auto index = sampleAt(pos);
    if (!index)
        return;
    // Moves within one sample write nothing, so the focus is not set again for each pixel.
    if (index != selectedIndex_) {
        selectedIndex_ = index;
        highlight(index);
        updateOverlays();
    }
}

void SlopeProfileChart::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !dragsEnabled()) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressPosition_ = event->position();
    rangeDragging_ = false;
    // A junction drag begins at once: a press already grabs and reports.
    if (onJunctionDrag_)
        mouseMoveEvent(event);
}

void SlopeProfileChart::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressPosition_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Cleared before the callbacks, because showFocusHover() ignores the focus while a press is
    // held.
    pressPosition_.reset();
    if (onJunctionDrag_) {
        // Reset before the end is reported, so isDraggingJunction() is already false inside that
        // callback.
        grabbedJunction_.reset();
        selectedIndex_.reset();
        highlight(std::nullopt);
        updateOverlays();
        if (onJunctionDragEnded_)
            onJunctionDragEnded_();
        return;
    }
    const bool dragged = rangeDragging_;
    rangeDragging_ = false;
    if (!dragged)
        return;  // under 6 points: not a drag
    if (dragStart_ && dragCurrent_ && onSelectRange_) {
        // Called while the drag samples are still set. A stretch the callback selects in the focus
        // appears once they are cleared and updateOverlays() falls through to highlightRange().
        if (const auto range = Rules::selectedRangeMetres(data_.hover, *dragStart_, *dragCurrent_))
            onSelectRange_(range->lo, range->hi);
    }
    dragStart_.reset();
    dragCurrent_.reset();
    highlight(std::nullopt);
    updateOverlays();
}

void SlopeProfileChart::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // A drag may leave the widget and go on, since Qt sends the moves here until the button is
    // released.
    if (pressPosition_)
        return;
    selectedIndex_.reset();
    highlight(std::nullopt);
    updateOverlays();
}

void SlopeProfileChart::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        rebuildContent();
}

void SlopeProfileChart::render(QPainter& painter, const QRectF& rect, qreal devicePixelRatio)
{
    // Uses the caller's rectangle and ratio, whereas xAt() and positionOfX() count in the widget's
    // own rectangle.
    renderer_.paint(painter, rect, devicePixelRatio);
}

void SlopeProfileChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    renderer_.paint(painter, QRectF(rect()), devicePixelRatioF());
}

} // namespace corvel
