/*
 * Checks what SensorChartData::build makes of a heart-rate series: how many samples it keeps and
 * which vertical range it sets. Each test builds a small SensorSeries, whose hr column pairs up
 * with t by index, and reads samples, yLo and yHi from the result.
 */
#include <gtest/gtest.h>

#include "CorvelCore/Profile/SensorChartData.h"

using namespace corvel;

namespace {

SensorSeries heartRates(std::size_t n, double base = 100)
{
    SensorSeries s;
    SensorSeries::Column hr;
    for (std::size_t i = 0; i < n; ++i) {
        s.t.push_back(1.7e9 + static_cast<double>(i));
        hr.push_back(base + static_cast<double>(i % 50));
    }
    s.hr = hr;
    return s;
}

} // namespace

TEST(SensorChart, ThinningIsAPlainStrideToAtMostFifteenHundred)
{
    const struct {
        std::size_t count, kept;
    } cases[] = {{0, 0}, {1500, 1500}, {1501, 751}, {4500, 1500}, {4501, 1126}};
    for (const auto& c : cases) {
        const auto d = SensorChartData::build(heartRates(c.count));
        ASSERT_EQ(d.samples.size(), c.kept) << c.count;
        if (c.count > 1500) {
            // The stride is the count divided by 1500, rounded up: 1501 gives 2, which keeps
            // samples 0, 2, … 1500, or 751 of them.
            const std::size_t k = (c.count + 1499) / 1500;
            EXPECT_EQ(d.samples[1].first, dateFromSeconds(1.7e9 + static_cast<double>(k)));
        }
    }
}

TEST(SensorChart, DomainIsSixBeatsAroundTheSamplesAndNeverBelowZero)
{
    SensorSeries flat;
    flat.t = {1, 2, 3};
    flat.hr = SensorSeries::Column{60.0, std::nullopt, 60.0};
    auto d = SensorChartData::build(flat);
    EXPECT_EQ(d.samples.size(), 2u);  // the missing value is skipped
    EXPECT_EQ(d.yLo, 54);
    EXPECT_EQ(d.yHi, 66);

    SensorSeries low;
    low.t = {1, 2};
    low.hr = SensorSeries::Column{4.0, 50.0, 70.0};  // the third lies beyond t
    d = SensorChartData::build(low);
    EXPECT_EQ(d.samples.size(), 2u);
    // 4 − 6 would be −2, so the range stops at 0; the top is 50 + 6, as the 70 has no time to go
    // with.
    EXPECT_EQ(d.yLo, 0);
    EXPECT_EQ(d.yHi, 56);

    SensorSeries none;
    none.t = {1, 2};
    d = SensorChartData::build(none);
    EXPECT_TRUE(d.samples.empty());
    EXPECT_EQ(d.yLo, 0);
    EXPECT_EQ(d.yHi, 7);
}
