/*
 * Shows the heart rate summary and chart of the model's sensor series under a collapsible header.
 * A click on the header only writes the expanded state to the model; the model's signals call
 * rebuild, which sets the header, the summary and the chart afresh.
 */
#include "Corvel/Activity/ActivityHeartRateSection.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivityFormatters.h"
#include "Corvel/Activity/ActivitySectionHeader.h"
#include "Corvel/Charts/SensorChartView.h"
#include "Corvel/Style/Style.h"

namespace corvel {

ActivityHeartRateSection::ActivityHeartRateSection(ActivityDetailModel& model, QWidget* parent)
    : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("heartRateSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    header_ = new ActivitySectionHeader(QStringLiteral("heart.fill"), QStringLiteral("Fréquence cardiaque"),
                                        ActivityDetailRules::Tint::red(), this);
    connect(header_, &ActivitySectionHeader::toggleRequested, this, [this] {
        model_.setExpanded(DetailSection::heartRate, !model_.isExpanded(DetailSection::heartRate));
    });
    summary_ = new QLabel(header_);
    summary_->setObjectName(QStringLiteral("heartRateSummary"));
    QFont caption = Style::captionFont();
    summary_->setFont(caption);
    Style::setTextColor(*summary_, Style::secondaryColor(palette()));
    header_->addTrailing(summary_);
    column->addWidget(header_);
    connect(&model_, &ActivityDetailModel::sensorSeriesChanged, this, &ActivityHeartRateSection::rebuild);
    connect(&model_, &ActivityDetailModel::settingsChanged, this, &ActivityHeartRateSection::rebuild);
    rebuild();
}

void ActivityHeartRateSection::rebuild()
{
    const auto& series = model_.sensorSeries();
    // The content flag ignores the expanded state, so a collapsed section still counts as having
    // something to show.
    hasContent_ = series && series->hasHeartRate();
    const bool expanded = model_.isExpanded(DetailSection::heartRate);
    header_->setExpanded(expanded);
    summary_->setText(hasContent_ ? ActivityFormatters::heartRateSummary(*series).value_or(QString()) : QString());
    summary_->setVisible(expanded && hasContent_);
    // The old chart goes on each rebuild, and the pointer is cleared because chart() hands it out
    // and no new chart may follow.
    delete chart_;
    chart_ = nullptr;
    if (hasContent_ && expanded) {
        chart_ = new SensorChartView(*series, this);
        // The chart shares the session's focus, which links its hover with the other views using
        // it.
        chart_->setTrackFocus(&model_.session().focus());
        layout()->addWidget(chart_);
    }
}

} // namespace corvel
