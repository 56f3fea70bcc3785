/*
 * Prepares the heart-rate chart by thinning the timeline and, in parallel, the list of record
 * indices behind it, then fitting the vertical domain to the samples kept.
 */
#include "CorvelCore/Profile/SensorChartData.h"

#include <algorithm>

namespace corvel {

namespace {

template <typename T>
std::vector<T> strided(std::vector<T> samples, std::size_t limit)
{
    if (samples.size() <= limit)
        return samples;
    // Rounded up so that the limit holds: 1501 samples give a step of 2 and 751 kept, where
    // rounding down would give 1 and keep them all.
    const std::size_t k = (samples.size() + limit - 1) / limit;
    std::vector<T> kept;
    kept.reserve(samples.size() / k + 1);
    for (std::size_t i = 0; i < samples.size(); i += k)
        kept.push_back(samples[i]);
    return kept;
}

} // namespace

std::vector<std::pair<Date, double>> SensorChartData::thin(std::vector<std::pair<Date, double>> samples)
{
    return strided(std::move(samples), sampleLimit);
}

SensorChartData SensorChartData::build(const SensorSeries& series)
{
    SensorChartData d;
    d.samples = thin(series.heartRateTimeline());
    // The records the timeline keeps, thinned by the same stride.
    std::vector<std::size_t> records;
    if (series.hr)
        for (std::size_t i = 0; i < std::min(series.hr->size(), series.t.size()); ++i)
            if ((*series.hr)[i])
                records.push_back(i);
    d.records = strided(std::move(records), sampleLimit);
    // Without samples the default domain stays, and there would be no minimum or maximum to
    // dereference below.
    if (d.samples.empty())
        return d;
    const auto [lo, hi] = std::minmax_element(d.samples.begin(), d.samples.end(),
                                              [](const auto& a, const auto& b) { return a.second < b.second; });
    // Six units of margin, but not below zero: a lowest value of 4 gives 0.
    d.yLo = std::max(0.0, lo->second - 6);
    d.yHi = hi->second + 6;
    return d;
}

} // namespace corvel
