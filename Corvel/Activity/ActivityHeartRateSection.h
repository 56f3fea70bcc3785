#pragma once
// "Fréquence cardiaque" of an activity without a track: the average and
// maximum in the header and the sensor chart, hovered through the screen's
// one focus; nothing without heart rate.

#include <QWidget>

class QLabel;

namespace corvel {

class ActivityDetailModel;
class ActivitySectionHeader;
class SensorChartView;

class ActivityHeartRateSection final : public QWidget {
    Q_OBJECT

public:
    explicit ActivityHeartRateSection(ActivityDetailModel& model, QWidget* parent = nullptr);
    /// Whether the section has something to show (a series with heart rate).
    bool hasContent() const noexcept { return hasContent_; }
    QLabel* summary() const noexcept { return summary_; }
    SensorChartView* chart() const noexcept { return chart_; }

private:
    void rebuild();

    ActivityDetailModel& model_;
    ActivitySectionHeader* header_;
    QLabel* summary_;
    SensorChartView* chart_ = nullptr;
    bool hasContent_ = false;
};

} // namespace corvel
