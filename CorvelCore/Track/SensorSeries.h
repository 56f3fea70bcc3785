#pragma once
// An activity's sensor samples as parallel columns: index i of every present
// column belongs to the instant t[i]. A series read from storage may have
// columns of other lengths than `t`; the queries stay within bounds.

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Track/SensorSample.h"

namespace corvel {

struct SensorSeries {
    using Column = std::vector<std::optional<double>>;

    struct AverageAndMax {
        double average = 0;
        double maximum = 0;
        bool isEmpty = true;
        friend bool operator==(const AverageAndMax&, const AverageAndMax&) = default;
    };

    std::vector<double> t;      ///< seconds since 1970 UTC, with fractions
    std::optional<Column> hr;   ///< heart rate; absent when no sample had one
    std::optional<Column> alt;  ///< altitude
    std::optional<Column> cad;  ///< cadence
    std::optional<Column> pw;   ///< power

    SensorSeries() = default;
    SensorSeries(std::vector<double> times, std::optional<Column> heartRate, std::optional<Column> altitude,
                 std::optional<Column> cadence, std::optional<Column> power);
    /// One entry per sample, in the given order; a measure no sample has gives
    /// an absent column.
    explicit SensorSeries(std::span<const SensorSample> samples);

    bool isEmpty() const noexcept { return t.empty(); }
    /// `hr` is present and holds at least one value.
    bool hasHeartRate() const noexcept;

    /// Average (summed in order) and maximum of the present values; (0, 0, true) when none.
    static AverageAndMax averageAndMax(const std::optional<Column>& column) noexcept;
    AverageAndMax heartRateStats() const noexcept { return averageAndMax(hr); }

    /// (instant, value) for every present value whose index `t` covers.
    std::vector<std::pair<Date, double>> timeline(const std::optional<Column>& column) const;
    std::vector<std::pair<Date, double>> heartRateTimeline() const { return timeline(hr); }
    std::vector<std::pair<Date, double>> altitudeTimeline() const { return timeline(alt); }

    friend bool operator==(const SensorSeries&, const SensorSeries&) = default;
};

} // namespace corvel
