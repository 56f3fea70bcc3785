#pragma once
// The statistics screen of the main window: a toolbar of two segmented
// pickers (mode, metric) over the selection mode (header, tiles, secondary
// figures, breakdown, histogram, records, cumulative curve) or the annual
// review (current year, breakdown, yearly curves, year-by-month table). The
// figures are computed once per change of the inputs, the mode or the metric
// and the sections built from them; a resize, a scroll or a repaint
// recomputes nothing.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QWidget>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Store/StatisticsFigures.h"
#include "CorvelCore/Track/ActivitySummary.h"

class QButtonGroup;
class QScrollArea;
class QVBoxLayout;

namespace corvel {

class StatisticsView final : public QWidget {
    Q_OBJECT

public:
    explicit StatisticsView(QWidget* parent = nullptr);
    ~StatisticsView() override;

    /// What the host lists: the activities the selection mode describes, those
    /// the annual review covers, and whether the first come from a selection.
    void setInputs(std::vector<ActivitySummary> activities, std::vector<ActivitySummary> annualActivities,
                   bool selectionActive);
    /// Asks the host to show an activity (a click on a record).
    void setOnOpenActivity(std::function<void(const Uuid&)> callback) { onOpenActivity_ = std::move(callback); }
    /// The present moment of the annual review (tests fix it).
    void setClock(std::function<Date()> now);

    StatisticsMode mode() const noexcept { return mode_; }
    void setMode(StatisticsMode mode);
    // QWidget::metric is the paint device's; both stay callable.
    using QWidget::metric;
    StatsMetric metric() const noexcept { return metric_; }
    void setMetric(StatsMetric metric);

    /// The figures shown, computed for the current inputs, mode and metric.
    const StatisticsFigures::SelectionFigures* selectionFigures() const;
    const StatisticsFigures::AnnualFigures* annualFigures() const;
    /// How many times figures were computed (tests, benchmarks).
    std::uint64_t computations() const noexcept { return computations_; }
    /// The scrolled column of sections.
    QWidget* content() const noexcept { return content_; }

private:
    void refresh();
    void buildSelection(const StatisticsFigures::SelectionFigures& f, QVBoxLayout& column);
    void buildAnnual(const StatisticsFigures::AnnualFigures& f, QVBoxLayout& column);
    QWidget* breakdownSection(const QString& title, const std::vector<StatisticsFigures::BreakdownEntry>& entries);

    std::vector<ActivitySummary> activities_;
    std::vector<ActivitySummary> annual_;
    bool selectionActive_ = false;
    StatisticsMode mode_ = StatisticsMode::selection;
    StatsMetric metric_ = StatsMetric::distance;
    std::function<void(const Uuid&)> onOpenActivity_;
    std::function<Date()> now_;

    /// Figures of each mode, kept while their inputs and metric hold.
    std::optional<StatisticsFigures::SelectionFigures> selection_;
    std::optional<StatisticsFigures::AnnualFigures> annualFigures_;
    std::uint64_t computations_ = 0;

    QButtonGroup* modes_ = nullptr;
    QButtonGroup* metrics_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
};

} // namespace corvel
