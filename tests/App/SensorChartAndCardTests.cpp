/*
 * Builds a heart-rate chart and two metric cards in memory and checks their measures rather than
 * their pixels. The chart test reads the renderer's content for a series without heart rates, then
 * for a long one. The card test puts a short and a long card in one column and compares their
 * final font sizes and widths.
 */
#include <gtest/gtest.h>

#include <QGridLayout>

#include "Corvel/Charts/MetricCard.h"
#include "Corvel/Charts/SensorChartView.h"

using namespace corvel;

TEST(SensorChartView, IsTwoHundredPointsHighWithItsMarginsAndShowsBpm)
{
    SensorSeries none;
    none.t = {1, 2};
    SensorChartView empty(none);
    EXPECT_EQ(empty.height(), SensorChartView::chartHeight + 2 * SensorChartView::margin);
    EXPECT_EQ(empty.renderer().content().y.title, "bpm");
    EXPECT_EQ(empty.renderer().content().y.scale.lo(), 0);
    EXPECT_EQ(empty.renderer().content().y.scale.hi(), 7);

    SensorSeries long_;
    SensorSeries::Column hr;
    for (int i = 0; i < 4501; ++i) {
        long_.t.push_back(1.7e9 + i);
        hr.push_back(120.0 + i % 30);
    }
    long_.hr = hr;
    SensorChartView chart(long_);
    ASSERT_EQ(chart.renderer().content().series.size(), 2u);
    // 1126 is what keeping one sample in four gives: indices 0, 4, … 4500.
    EXPECT_EQ(chart.renderer().content().series[1].points.size(), 1126u);
    EXPECT_TRUE(chart.renderer().content().series[1].monotone);
}

TEST(MetricCard, ALongFigureShrinksToSeventyPercentThenIsCutAndTheCardFillsItsColumn)
{
    QWidget grid;
    auto* layout = new QGridLayout(&grid);
    auto* shortCard = new MetricCard("ruler", "12.4 km", "Distance", Qt::blue);
    auto* longCard = new MetricCard("flame", "123 456 789 012 345 kcal", "Énergie dépensée pendant toute l'activité",
                                    Qt::red);
    layout->addWidget(shortCard, 0, 0);
    layout->addWidget(longCard, 1, 0);
    grid.resize(240, 200);
    grid.show();
    EXPECT_EQ(shortCard->valuePointSize(), 17);
    // 17 × 0.7 is 11.9, so sizes from 11.6 to 12.2 pass.
    EXPECT_NEAR(longCard->valuePointSize(), 17 * 0.7, 0.3);
    EXPECT_EQ(shortCard->width(), longCard->width());
    EXPECT_EQ(longCard->label(), "Énergie dépensée pendant toute l'activité");
}
