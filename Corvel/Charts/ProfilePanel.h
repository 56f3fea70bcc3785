#pragma once
// The loaded profile: a row of summary figures, the profile chart (or a
// notice when the mode has no data) and the legend under it. It shows what
// the tab's model holds and changes nothing itself.

#include <QWidget>

class QStackedWidget;

namespace corvel {

class ProfileTabModel;
class FlowRowLayout;
class SlopeProfileChart;

class ProfilePanel final : public QWidget {
public:
    explicit ProfilePanel(ProfileTabModel& model, QWidget* parent = nullptr);

    /// Re-reads the model's series.
    void refresh();
    SlopeProfileChart& chart() const noexcept { return *chart_; }
    /// True while the notice stands in for the chart.
    bool showsTimeUnavailable() const;

private:
    void fillSummary();
    void fillLegend();

    ProfileTabModel& model_;
    FlowRowLayout* summary_ = nullptr;
    QStackedWidget* body_ = nullptr;
    SlopeProfileChart* chart_ = nullptr;
    QWidget* chartBlock_ = nullptr;
    FlowRowLayout* legend_ = nullptr;
};

} // namespace corvel
