/*
 * Turns a list of sensor samples into parallel columns, one of times and one for each measure, and
 * computes figures from them. Entry i of a column belongs to entry i of `t`, so a sample lacking a
 * measure leaves an empty entry instead of being dropped. A measure that no sample has gets no
 * column at all.
 */
#include "CorvelCore/Track/SensorSeries.h"

#include <algorithm>

namespace corvel {
namespace {

template <typename Measure>
std::optional<SensorSeries::Column> column(std::span<const SensorSample> samples, Measure measure)
{
    if (std::none_of(samples.begin(), samples.end(),
                     [&](const SensorSample& s) { return (s.*measure).has_value(); }))
        return std::nullopt;
    SensorSeries::Column values;
    values.reserve(samples.size());
    for (const auto& s : samples)
        values.push_back(s.*measure);
    return values;
}

} // namespace

// Takes the columns as given, without comparing their lengths; `timeline` allows for a difference.
SensorSeries::SensorSeries(std::vector<double> times, std::optional<Column> heartRate,
                           std::optional<Column> altitude, std::optional<Column> cadence,
                           std::optional<Column> power)
    : t(std::move(times)), hr(std::move(heartRate)), alt(std::move(altitude)), cad(std::move(cadence)),
      pw(std::move(power))
{
}

SensorSeries::SensorSeries(std::span<const SensorSample> samples)
    : hr(column(samples, &SensorSample::heartRate)), alt(column(samples, &SensorSample::altitude)),
      cad(column(samples, &SensorSample::cadence)), pw(column(samples, &SensorSample::power))
{
    t.reserve(samples.size());
    for (const auto& s : samples)
        t.push_back(secondsSince1970(s.time));
}

// A column handed to the other constructor may hold nothing but empty entries, so its presence
// alone is not enough.
bool SensorSeries::hasHeartRate() const noexcept
{
    return hr && std::any_of(hr->begin(), hr->end(), [](const auto& v) { return v.has_value(); });
}

SensorSeries::AverageAndMax SensorSeries::averageAndMax(const std::optional<Column>& values) noexcept
{
    if (!values)
        return {};
    double sum = 0;
    double maximum = 0;
    std::size_t count = 0;
    for (const auto& v : *values) {
        if (!v)
            continue;
        sum += *v;
        // The first value replaces the initial 0, so altitudes of -12 and -5 give a maximum of -5.
        maximum = count == 0 ? *v : std::max(maximum, *v);
        ++count;
    }
    if (count == 0)
        return {};
    // Averages over the readings present, not over time: 100, a gap and 140 give 120.
    return {sum / static_cast<double>(count), maximum, false};
}

std::vector<std::pair<Date, double>> SensorSeries::timeline(const std::optional<Column>& values) const
{
    std::vector<std::pair<Date, double>> pairs;
    if (!values)
        return pairs;
    // Entries beyond the shorter of the two have no partner and are left out.
    const std::size_t n = std::min(values->size(), t.size());
    for (std::size_t i = 0; i < n; ++i)
        if ((*values)[i])
            pairs.emplace_back(dateFromSeconds(t[i]), *(*values)[i]);
    return pairs;
}

} // namespace corvel
