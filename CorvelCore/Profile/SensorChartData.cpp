#include "CorvelCore/Profile/SensorChartData.h"

#include <algorithm>

namespace corvel {

std::vector<std::pair<Date, double>> SensorChartData::thin(std::vector<std::pair<Date, double>> samples)
{
    if (samples.size() <= sampleLimit)
        return samples;
    const std::size_t k = (samples.size() + sampleLimit - 1) / sampleLimit;
    std::vector<std::pair<Date, double>> kept;
    kept.reserve(samples.size() / k + 1);
    for (std::size_t i = 0; i < samples.size(); i += k)
        kept.push_back(samples[i]);
    return kept;
}

SensorChartData SensorChartData::build(const SensorSeries& series)
{
    SensorChartData d;
    d.samples = thin(series.heartRateTimeline());
    if (d.samples.empty())
        return d;
    const auto [lo, hi] = std::minmax_element(d.samples.begin(), d.samples.end(),
                                              [](const auto& a, const auto& b) { return a.second < b.second; });
    d.yLo = std::max(0.0, lo->second - 6);
    d.yHi = hi->second + 6;
    return d;
}

} // namespace corvel
