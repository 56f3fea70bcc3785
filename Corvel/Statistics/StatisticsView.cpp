/*
 * Computes the figures of the mode shown and rebuilds the column of sections from them when the
 * inputs, the clock, the mode or the metric change. Those setters store their value, drop cached
 * figures where needed and end in refresh(), which computes what is missing and passes it to
 * buildSelection() or buildAnnual(). Figures are cached for each mode, so returning to a mode
 * under the same metric and inputs computes nothing. Widgets are not cached: refresh() replaces
 * content_ and both button groups, and pointers to them must not be kept across it.
 */
#include "Corvel/Statistics/StatisticsView.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "Corvel/Statistics/StatisticsCharts.h"
#include "Corvel/Statistics/StatisticsPanels.h"
#include "Corvel/Style/ContentUnavailable.h"
#include "Corvel/Style/FlowRowLayout.h"
#include "Corvel/Style/Style.h"

namespace corvel {

namespace SF = StatisticsFigures;
using namespace StatisticsPanels;

namespace {

QString statisticsText(const std::string& s) { return QString::fromStdString(s); }
// A string_view need not end in a null character, so its length is passed along.
QString statisticsText(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QFrame* statisticsDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("divider"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain line is drawn in the WindowText colour, so replacing that role in the line's own
    // palette is what tints it.
    QPalette p = line->palette();
    p.setColor(QPalette::WindowText, Style::tertiaryColor(p));
    line->setPalette(p);
    return line;
}

/// A leading-aligned column of 8 points, as each section is.
QWidget* section(QWidget* parent, QVBoxLayout*& column, const char* name)
{
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    // The caller gets both halves: the widget as the result, to place in the page, and its layout
    // through column, to fill.
    column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    return w;
}

/// A segmented picker: exclusive checkable buttons side by side.
QWidget* segmented(QButtonGroup*& group, const std::vector<std::pair<int, QString>>& segments, int maxWidth,
                   const char* name, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setMaximumWidth(maxWidth);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The group is a child of the box and goes with it; the caller's pointer is good only as long
    // as the picker exists.
    group = new QButtonGroup(box);
    group->setExclusive(true);
    for (const auto& [id, label] : segments) {
        auto* b = new QToolButton(box);
        b->setText(label);
        b->setAccessibleName(label);
        b->setCheckable(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The id is the enum's integer value: idClicked reports it back, and button(id) finds the
        // segment to check.
        group->addButton(b, id);
        row->addWidget(b);
    }
    return box;
}

QWidget* emptyState(const QString& title, const QString& description, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("emptyState"));
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 40, 0, 40);
    auto* view = new ContentUnavailableView("tray", title, description, holder);
    layout->addWidget(view);
    return holder;
}

} // namespace

StatisticsView::StatisticsView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("statisticsView"));
    setWindowTitle(QStringLiteral("Statistiques"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("statisticsScroll"));
    // A Tab stop, where the keys scroll the figures: named for a screen reader.
    scroll_->setAccessibleName(QStringLiteral("Statistiques"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the column's width the same whether or not the content
    // overflows, so the sections do not reflow between a short page and a long one.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll_);
    // Must be in place before annual figures are computed, as calling an empty std::function
    // throws.
    now_ = [] { return corvel::now(); };
    refresh();
}

StatisticsView::~StatisticsView() = default;

// Each list invalidates only its own figures. If the selection changes while the annual mode is
// shown, selection_ is dropped and annualFigures_ kept: the widgets are rebuilt, but nothing is
// computed until the selection mode is shown again. A call that changes nothing returns before
// touching any widget.
void StatisticsView::setInputs(std::vector<ActivitySummary> activities, std::vector<ActivitySummary> annualActivities,
                               bool selectionActive)
{
    // Both comparisons come before the moves below, which overwrite the members they read.
    const bool selectionSame = activities == activities_ && selectionActive == selectionActive_;
    const bool annualSame = annualActivities == annual_;
    if (selectionSame && annualSame)
        return;
    if (!selectionSame)
        selection_.reset();
    if (!annualSame)
        annualFigures_.reset();
    activities_ = std::move(activities);
    annual_ = std::move(annualActivities);
    selectionActive_ = selectionActive;
    refresh();
}

// Only the annual figures depend on the present moment, so those of the selection are kept.
// Functions cannot be compared, hence no early return for an unchanged clock.
void StatisticsView::setClock(std::function<Date()> now)
{
    now_ = std::move(now);
    annualFigures_.reset();
    refresh();
}

void StatisticsView::setMode(StatisticsMode mode)
{
    // A click on the segment already checked still emits idClicked; this test spares it a rebuild.
    if (mode == mode_)
        return;
    mode_ = mode;
    refresh();
}

// Nothing is reset here: the figures carry the metric they were computed with, and refresh()
// compares it with metric_.
void StatisticsView::setMetric(StatsMetric metric)
{
    if (metric == metric_)
        return;
    metric_ = metric;
    refresh();
}

// Both accessors point into the cache, so a pointer must not be held across a change. Only the
// shown mode is kept up to date: the other's figures may be null, or still those of an earlier
// metric.
const SF::SelectionFigures* StatisticsView::selectionFigures() const { return selection_ ? &*selection_ : nullptr; }
const SF::AnnualFigures* StatisticsView::annualFigures() const { return annualFigures_ ? &*annualFigures_ : nullptr; }

// Brings the figures up to date, then replaces all the widgets. The constructor's call makes
// computations_ 1; a first switch to the annual mode makes it 2, and switching back leaves it at
// 2. A change of metric then gives 3, and the annual figures, still on the old metric, are
// computed again at the next visit, giving 4.
void StatisticsView::refresh()
{
    // Only the figures of the mode shown, and only when their inputs or the metric changed.
    if (mode_ == StatisticsMode::selection && (!selection_ || selection_->metric != metric_)) {
        selection_ = SF::SelectionFigures::compute(activities_, selectionActive_, metric_);
        ++computations_;
    }
    if (mode_ == StatisticsMode::annual && (!annualFigures_ || annualFigures_->metric != metric_)) {
        // The clock is read only here, so cached figures stay those of the moment they were
        // computed.
        annualFigures_ = SF::AnnualFigures::compute(annual_, metric_, now_());
        ++computations_;
    }

    // Read before the old column is taken out; on the first call there is none and the position is
    // 0.
    const int scrolled = content_ ? scroll_->verticalScrollBar()->value() : 0;
    // Has no parent until setWidget() below gives it to the scroll area. It is assigned before the
    // builders run because they use content_ as the parent of their sections.
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("statisticsContent"));
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);

    // Toolbar row: both pickers at the leading edge, the second under the first where the column is narrow.
    auto* toolbar = new QWidget(content_);
    toolbar->setObjectName(QStringLiteral("statisticsToolbar"));
    auto* bar = new FlowRowLayout(FlowRowLayout::Alignment::left, toolbar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(16);
    bar->addWidget(segmented(modes_,
                             {{static_cast<int>(StatisticsMode::selection), statisticsText(title(StatisticsMode::selection))},
                              {static_cast<int>(StatisticsMode::annual), statisticsText(title(StatisticsMode::annual))}},
                             240, "modePicker", toolbar));
    std::vector<std::pair<int, QString>> metricSegments;
    for (StatsMetric m : allCases<StatsMetric>())
        metricSegments.emplace_back(static_cast<int>(m), statisticsText(label(m)));
    bar->addWidget(segmented(metrics_, metricSegments, 320, "metricPicker", toolbar));
    // setChecked() does not emit idClicked, so restoring the checked segments cannot lead back
    // into refresh(). The groups are new each time, and so are the connections below.
    modes_->button(static_cast<int>(mode_))->setChecked(true);
    metrics_->button(static_cast<int>(metric_))->setChecked(true);
    connect(modes_, &QButtonGroup::idClicked, this, [this](int id) { setMode(static_cast<StatisticsMode>(id)); });
    connect(metrics_, &QButtonGroup::idClicked, this, [this](int id) { setMetric(static_cast<StatsMetric>(id)); });
    column->addWidget(toolbar);

    // The steps at the top guarantee that the figures of the shown mode are present, which makes
    // the dereference valid.
    if (mode_ == StatisticsMode::selection)
        buildSelection(*selection_, *column);
    else
        buildAnnual(*annualFigures_, *column);
    // Takes the spare height, so that a short page stays at the top.
    column->addStretch(1);

    // The old column may hold the button whose click got here: it goes once the event is over.
    if (QWidget* old = scroll_->takeWidget())
        old->deleteLater();
    scroll_->setWidget(content_);
    // The position is kept across a change of metric.
    scroll_->verticalScrollBar()->setValue(scrolled);
}

// Shared by both modes. The section is parented to content_, so refresh() must already have made
// the new column; the caller still has to add the result to it.
QWidget* StatisticsView::breakdownSection(const QString& title, const std::vector<SF::BreakdownEntry>& entries)
{
    QVBoxLayout* column = nullptr;
    QWidget* w = section(content_, column, "breakdownSection");
    column->addWidget(headlineLabel(title, w));
    column->addWidget(StatisticsChart::breakdown(entries, w));
    return w;
}

void StatisticsView::buildSelection(const SF::SelectionFigures& f, QVBoxLayout& column)
{
    // Only the sections are skipped: the toolbar is already in the column, so the other mode can
    // still be reached.
    if (f.empty) {
        column.addWidget(emptyState(
            QStringLiteral("Aucune trace"),
            QStringLiteral("Sélectionnez des traces dans la liste, ou choisissez une catégorie dans la barre latérale."),
            content_));
        return;
    }
    // Header.
    auto* header = new QWidget(content_);
    header->setObjectName(QStringLiteral("selectionHeader"));
    auto* hv = new QVBoxLayout(header);
    hv->setContentsMargins(0, 0, 0, 0);
    hv->setSpacing(2);
    auto* count = new QLabel(statisticsText(f.countLine), header);
    count->setObjectName(QStringLiteral("countLine"));
    count->setFont(Style::systemFont(QFont().pointSizeF() + 4, QFont::Bold));
    hv->addWidget(count);
    if (f.dateRange) {
        auto* dates = secondaryLabel(statisticsText(*f.dateRange), Style::captionFont(), header);
        dates->setObjectName(QStringLiteral("dateRange"));
        hv->addWidget(dates);
    }
    column.addWidget(header);

    // Summary tiles sharing the row, on two where the column is narrow.
    auto* tiles = new QWidget(content_);
    tiles->setObjectName(QStringLiteral("summaryTiles"));
    auto* tv = new FlowRowLayout(FlowRowLayout::Alignment::left, tiles);
    tv->setContentsMargins(0, 0, 0, 0);
    tv->setSpacing(12);
    for (const auto& t : f.tiles)
        tv->addWidget(tile(t, tiles));
    column.addWidget(tiles);

    // Secondary figures, scrolling sideways without indicators.
    auto* strip = new QScrollArea(content_);
    strip->setObjectName(QStringLiteral("secondaryFigures"));
    strip->setAccessibleName(QStringLiteral("Autres chiffres"));
    strip->setFrameShape(QFrame::NoFrame);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* chips = new QWidget(strip);
    auto* cv = new QHBoxLayout(chips);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->setSpacing(10);
    for (const auto& c : f.secondary)
        cv->addWidget(chip(c, chips));
    cv->addStretch(1);
    strip->setWidget(chips);
    // The row fills a wide strip, the trailing stretch taking the excess. When the strip is
    // narrower than the chips need, the row keeps its minimum width and scrolls.
    strip->setWidgetResizable(true);
    // Measured once the chips are in. With both bars off, the strip needs exactly the height of
    // its row.
    strip->setFixedHeight(chips->sizeHint().height());
    column.addWidget(strip);
    column.addWidget(statisticsDivider(content_));

    // With a single type there is nothing to break down. The section and its divider are left out
    // together, so two dividers never meet.
    if (f.breakdown.size() >= 2) {
        column.addWidget(breakdownSection(QStringLiteral("Ventilation par activité"), f.breakdown));
        column.addWidget(statisticsDivider(content_));
    }

    QVBoxLayout* dv = nullptr;
    QWidget* distribution = section(content_, dv, "distributionSection");
    dv->addWidget(headlineLabel(statisticsText(f.distributionTitle), distribution));
    dv->addWidget(StatisticsChart::histogram(f.histogram, distribution));
    column.addWidget(distribution);
    column.addWidget(statisticsDivider(content_));

    QVBoxLayout* rv = nullptr;
    QWidget* records = section(content_, rv, "recordsSection");
    rv->addWidget(headlineLabel(QStringLiteral("Records de la sélection"), records));
    auto* panel = new RoundedPanel(12, records);
    auto* rows = new QVBoxLayout(panel);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (const SF::Record& r : f.records) {
        auto* row = new RecordRow(r, panel);
        // Copied for the lambda: r refers into selection_, which a later refresh() may replace.
        const Uuid id = r.activityId;
        connect(row, &QAbstractButton::clicked, this, [this, id] {
            // Looked up at the click, so a callback set after the rows were built still works, and
            // without one the click does nothing.
            if (onOpenActivity_)
                onOpenActivity_(id);
        });
        rows->addWidget(row);
    }
    rv->addWidget(panel);
    column.addWidget(records);
    column.addWidget(statisticsDivider(content_));

    QVBoxLayout* pv = nullptr;
    QWidget* cumulative = section(content_, pv, "periodCumulativeSection");
    pv->addWidget(headlineLabel(QStringLiteral("Cumul sur la période"), cumulative));
    pv->addWidget(StatisticsChart::periodCumulative(f.cumulative, f.metric, cumulative));
    column.addWidget(cumulative);
}

void StatisticsView::buildAnnual(const SF::AnnualFigures& f, QVBoxLayout& column)
{
    if (f.empty) {
        column.addWidget(emptyState(QStringLiteral("Aucune activité"), QStringLiteral("Aucune donnée à afficher."),
                                    content_));
        return;
    }
    QVBoxLayout* yv = nullptr;
    QWidget* year = section(content_, yv, "currentYearSection");
    yv->addWidget(headlineLabel(statisticsText(f.currentYearTitle), year));
    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    // Equal stretch factors share the row evenly among the cards.
    for (const auto& c : f.cards)
        cards->addWidget(comparisonCard(c, year), 1);
    yv->addLayout(cards);
    column.addWidget(year);
    column.addWidget(statisticsDivider(content_));

    if (f.breakdown.size() >= 2) {
        column.addWidget(breakdownSection(QStringLiteral("Ventilation par activité — toutes années"), f.breakdown));
        column.addWidget(statisticsDivider(content_));
    }

    QVBoxLayout* cv = nullptr;
    QWidget* curves = section(content_, cv, "yearlyCumulativeSection");
    cv->addWidget(headlineLabel(statisticsText(f.cumulativeTitle), curves));
    cv->addWidget(StatisticsChart::yearlyCumulative(f.curves, f.currentYear, f.metric, curves));
    column.addWidget(curves);
    column.addWidget(statisticsDivider(content_));

    QVBoxLayout* tv = nullptr;
    QWidget* table = section(content_, tv, "monthTableSection");
    tv->addWidget(headlineLabel(statisticsText(f.tableTitle), table));
    auto* scroller = new QScrollArea(table);
    scroller->setObjectName(QStringLiteral("monthTableScroll"));
    scroller->setFrameShape(QFrame::NoFrame);
    // The months, the total and the 13 gaps alone take 12 × 48 + 56 + 13 × 8 = 736 points, so a
    // narrow window has to scroll the table sideways. The bar stays on, and the height reserved
    // for it below is always used.
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* grid = new QWidget(scroller);
    grid->setObjectName(QStringLiteral("monthTable"));
    auto* g = new QGridLayout(grid);
    g->setContentsMargins(0, 0, 0, 0);
    g->setHorizontalSpacing(8);
    g->setVerticalSpacing(4);
    const QFont caption = monospacedDigits(Style::captionFont());
    QFont totalFont = caption;
    totalFont.setBold(true);
    // Puts one label in the grid and returns it so that the caller can name it. A width of 0
    // leaves the label its natural width, as for the years. Grid row 0 holds the headers, row 1
    // the divider and the years start at row 2; column 0 is the year, 1 to 12 the months and 13
    // the total.
    const auto cell = [&](const QString& t, int row, int col, int width, const QFont& font, bool secondary,
                          Qt::Alignment align = Qt::AlignCenter) {
        QLabel* l = secondary ? secondaryLabel(t, font, grid) : new QLabel(t, grid);
        if (!secondary)
            l->setFont(font);
        l->setAlignment(align);
        if (width > 0)
            l->setFixedWidth(width);
        g->addWidget(l, row, col);
        return l;
    };
    cell(QStringLiteral("Année"), 0, 0, 0, Style::captionFont(), true, Qt::AlignLeft | Qt::AlignVCenter);
    // m is both the month's number and its column, since column 0 is taken by the year.
    for (int m = 1; m <= 12; ++m)
        cell(statisticsText(*SF::monthShortName(m)), 0, m, 48, Style::captionFont(), true);
    cell(QStringLiteral("Total"), 0, 13, 56, Style::captionFont(), true);
    g->addWidget(statisticsDivider(grid), 1, 0, 1, 14);
    int r = 2;
    const QFont yearFont = monospacedDigits(QFont());
    for (const SF::YearRow& row : f.rows) {
        cell(QString::number(row.year), r, 0, 0, yearFont, false, Qt::AlignLeft | Qt::AlignVCenter);
        for (int m = 0; m < 12; ++m) {
            // Cells count from 0, columns and object names from 1: for 2024, cells[2] goes to
            // column 3, under the header of month 3, and is named cell-2024-3.
            const auto& value = row.cells[static_cast<std::size_t>(m)];
            // A month without a value shows a dash in the secondary colour, so it recedes beside
            // the real figures.
            QLabel* l = cell(value ? statisticsText(*value) : QStringLiteral("—"), r, m + 1, 48, caption, !value);
            l->setObjectName(QStringLiteral("cell-%1-%2").arg(row.year).arg(m + 1));
        }
        cell(statisticsText(row.total), r, 13, 56, totalFont, false)
            ->setObjectName(QStringLiteral("total-%1").arg(row.year));
        ++r;
    }
    scroller->setWidget(grid);
    // Set after all the rows are in, as it depends on their number. The vertical bar is off, so
    // any lower height would cut off the last years; the table scrolls up and down with the page
    // instead.
    scroller->setFixedHeight(grid->sizeHint().height() + scroller->horizontalScrollBar()->sizeHint().height() + 2);
    tv->addWidget(scroller);
    column.addWidget(table);
}

} // namespace corvel
