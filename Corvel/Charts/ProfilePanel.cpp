/*
 * Builds the figures, the chart area and the legend of a loaded profile from the tab's model. The
 * frame is made once in the constructor; refresh then throws away the summary cells and, when
 * there is a chart, the legend entries, and builds them again from what the model holds. The panel
 * connects to no signal, so its owner calls refresh after the series change. The chart's data are
 * also set by the owner, through chart().
 */
#include "Corvel/Charts/ProfilePanel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Corvel/Charts/ProfileTabModel.h"
#include "Corvel/Charts/SlopeProfileChart.h"
#include "Corvel/Style/FlowRowLayout.h"
#include "Corvel/Style/ContentUnavailable.h"
#include "Corvel/Style/Style.h"
#include "CorvelCore/Profile/ProfileTexts.h"

namespace corvel {

namespace {

constexpr int standardMargin = 16;

/// An 11 × 11 point swatch with rounded corners.
class Swatch final : public QWidget {
public:
    // The size is fixed here, so a layout cannot stretch the swatch: 11 × 11 for the legend's
    // colours, 12 × 2 for the heart rate line.
    Swatch(QColor color, QSize size, QWidget* parent) : QWidget(parent), color_(color) { setFixedSize(size); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawRoundedRect(QRectF(rect()), 2, 2);
    }

private:
    QColor color_;
};

/// Qt 6.4 sets no OpenType features; DejaVu Sans and the usual system fonts
/// have tabular digits already.
QFont monospacedDigits(QFont font) { return font; }

// Three points below the application font but at least 7: a font of 12 gives 9, one of 9 gives 7.
QFont caption2() { return Style::systemFont(std::max(7.0, QApplication::font().pointSizeF() - 3)); }

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    Style::setTextColor(*l, color);
    return l;
}

void clear(QLayout* layout)
{
    // Taking an item out of a layout leaves its widget alive as a child of the panel, so the
    // widget is deleted as well; otherwise old cells would stay on screen. takeAt returns null
    // once the layout is empty, which ends the loop.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            delete w;
        else if (QLayout* inner = item->layout()) {
            clear(inner);
            delete inner;
        }
        delete item;
    }
}

// The swatch and the label are children of the row, so deleting the row removes them too.
QWidget* swatchRow(const QColor& color, const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    h->addWidget(new Swatch(color, QSize(11, 11), row));
    h->addWidget(label(text, caption2(), Style::secondaryColor(row->palette()), row));
    return row;
}

} // namespace

// The model is kept by reference and must stay valid for as long as the panel is refreshed.
ProfilePanel::ProfilePanel(ProfileTabModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 8, 0, 0);
    v->setSpacing(8);
    // The figures and the legend wrap in a narrow column.
    summary_ = new FlowRowLayout(FlowRowLayout::Alignment::left);
    summary_->setContentsMargins(standardMargin, 0, standardMargin, 0);
    summary_->setSpacing(24);
    v->addLayout(summary_);

    body_ = new QStackedWidget(this);
    chartBlock_ = new QWidget(body_);
    auto* cb = new QVBoxLayout(chartBlock_);
    cb->setContentsMargins(standardMargin, 0, standardMargin, 4);
    cb->setSpacing(6);
    chart_ = new SlopeProfileChart(chartBlock_);
    // The stretch factor gives spare height to the chart, while the legend takes the height its
    // lines need.
    cb->addWidget(chart_, 1);
    legend_ = new FlowRowLayout(FlowRowLayout::Alignment::left);
    cb->addLayout(legend_);
    // The chart block is page 0 and the notice page 1; refresh and showsTimeUnavailable rely on
    // these numbers.
    body_->addWidget(chartBlock_);
    auto* notice = new ContentUnavailableView("clock.badge.questionmark", QStringLiteral("Temps indisponible"),
                                              QStringLiteral("La trace n'a pas d'horodatage exploitable pour ce mode."),
                                              body_);
    notice->setObjectName(QStringLiteral("timeUnavailable"));
    body_->addWidget(notice);
    v->addWidget(body_, 1);
    // Comes last because it fills the summary and legend layouts and switches the stack, which
    // must all exist.
    refresh();
}

bool ProfilePanel::showsTimeUnavailable() const { return body_->currentIndex() == 1; }

void ProfilePanel::refresh()
{
    fillSummary();
    // An empty area series counts as no chart. The legend is then left as it was, since it sits in
    // the hidden chart block and is rebuilt with the next chart.
    const bool hasChart = !model_.chart().areaPoints.empty();
    body_->setCurrentIndex(hasChart ? 0 : 1);
    if (hasChart)
        fillLegend();
}

void ProfilePanel::fillSummary()
{
    // Cells are made anew at each refresh, so the old ones go first or they would pile up.
    clear(summary_);
    const auto cells = ProfileTexts::summaryCells(model_.profile(), model_.chart(), model_.metric(),
                                                  model_.activityType());
    const QColor secondary = Style::secondaryColor(palette());
    QFont value = monospacedDigits(Style::systemFont(QApplication::font().pointSizeF(), QFont::Bold));
    for (const auto& cell : cells) {
        auto* box = new QWidget(this);
        auto* col = new QVBoxLayout(box);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(2);
        col->addWidget(label(QString::fromStdString(cell.label), Style::captionFont(), secondary, box));
        auto* v = label(QString::fromStdString(cell.value), value, palette().color(QPalette::WindowText), box);
        v->setObjectName(QStringLiteral("summaryValue"));
        col->addWidget(v);
        summary_->addWidget(box);
    }
}

void ProfilePanel::fillLegend()
{
    clear(legend_);
    const ActivityType type = model_.activityType();
    const QColor secondary = Style::secondaryColor(palette());
    // The speed legend has fixed classes without times, and the early return also leaves out the
    // heart rate entry below.
    if (model_.metric() == ProfileMetric::speed) {
        legend_->setSpacing(14);
        for (const auto& s : ProfileTexts::speedLegend(type))
            legend_->addWidget(swatchRow(toQColor(s.color, 0.8), QString::fromStdString(s.label), this));
        return;
    }
    legend_->setSpacing(18);
    const auto entries = ProfileTexts::legendEntries(model_.profile(), model_.mode(), type);
    // The total has to be known before the first box is built, because each share is measured
    // against it. Times of 600 and 1800 give 2400, which is passed along with each time.
    double total = 0;
    for (const auto& e : entries)
        total += e.time;
    QFont timeFont = Style::captionFont();
    timeFont.setBold(true);
    timeFont = monospacedDigits(timeFont);
    const QFont shareFont = monospacedDigits(Style::systemFont(9));
    for (const auto& e : entries) {
        auto* box = new QWidget(this);
        auto* col = new QVBoxLayout(box);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(2);
        col->addWidget(swatchRow(toQColor(e.color, 0.65), QString::fromStdString(e.label), box));
        col->addWidget(label(QString::fromStdString(ProfileTexts::legendDuration(e.time)), timeFont,
                             palette().color(QPalette::WindowText), box));
        // With no time at all a share has no meaning, so the line is left out.
        if (total > 0)
            col->addWidget(label(QString::fromStdString(ProfileTexts::legendShare(e.time, total)), shareFont,
                                 Style::tertiaryColor(palette()), box));
        // Boxes can differ in height, for example with or without a share; the stretch keeps their
        // contents at the top.
        col->addStretch(1);
        legend_->addWidget(box);
    }
    if (model_.showsHeartRate()) {
        auto* box = new QWidget(this);
        box->setObjectName(QStringLiteral("heartRateLegend"));
        auto* col = new QVBoxLayout(box);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(2);
        auto* row = new QWidget(box);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(4);
        // A flat swatch stands for a line in the chart, unlike the square ones that stand for
        // coloured areas.
        h->addWidget(new Swatch(QColor(255, 59, 48), QSize(12, 2), row));
        h->addWidget(label(QStringLiteral("Fréq. cardiaque"), caption2(), secondary, row));
        col->addWidget(row);
        col->addWidget(label(QString::fromStdString(ProfileTexts::heartRateRange(model_.chart().hrMin,
                                                                                 model_.chart().hrMax)),
                             timeFont, palette().color(QPalette::WindowText), box));
        // This box has no share line, so it too is filled up from below to line up with its
        // neighbours.
        col->addStretch(1);
        legend_->addWidget(box);
    }
}

} // namespace corvel
