#pragma once
// The heart-rate samples the sensor chart draws: the series' timeline thinned
// by a plain stride to at most 1,500 samples, and its vertical domain. Pure.

#include <cstddef>
#include <utility>
#include <vector>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Track/SensorSeries.h"

namespace corvel {

struct SensorChartData {
    static constexpr std::size_t sampleLimit = 1500;

    std::vector<std::pair<Date, double>> samples;
    /// The index in the series of each sample's record (what a hover names).
    std::vector<std::size_t> records;
    double yLo = 0;
    double yHi = 7;

    static SensorChartData build(const SensorSeries& series);
    /// Every k-th of `samples` from the first, k = ⌈count ÷ 1500⌉, above 1,500 samples.
    static std::vector<std::pair<Date, double>> thin(std::vector<std::pair<Date, double>> samples);
};

} // namespace corvel
