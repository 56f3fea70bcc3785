#pragma once
// What the library statistics count: a period of start dates, the metric of a
// year curve, and a query of a period and a set of activity types.

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string_view>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/ZonedCalendar.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/EnumTraits.h"

namespace corvel {

class StatsPeriod {
public:
    enum class Kind { year, month, custom };

    static StatsPeriod ofYear(int year) noexcept { return StatsPeriod(Kind::year, year, 0, {}, {}); }
    /// `month` 1 to 12.
    static StatsPeriod ofMonth(int year, int month) noexcept { return StatsPeriod(Kind::month, year, month, {}, {}); }
    /// Every instant from `start` to `end`, both included.
    static StatsPeriod custom(Date start, Date end) noexcept { return StatsPeriod(Kind::custom, 0, 0, start, end); }

    Kind kind() const noexcept { return kind_; }
    int year() const noexcept { return year_; }
    int month() const noexcept { return month_; }
    Date start() const noexcept { return start_; }
    Date end() const noexcept { return end_; }

    /// Year and month are those of the date in `calendar`; a custom period
    /// compares instants.
    bool contains(Date date, const ZonedCalendar& calendar) const noexcept;

    /// The same case with equal values.
    friend bool operator==(const StatsPeriod& a, const StatsPeriod& b) noexcept;

private:
    StatsPeriod(Kind kind, int year, int month, Date start, Date end) noexcept
        : kind_(kind), year_(year), month_(month), start_(start), end_(end)
    {
    }
    Kind kind_;
    int year_;
    int month_;
    Date start_;
    Date end_;
};

std::size_t hashValue(const StatsPeriod& period) noexcept;

enum class StatsMetric { distance, elevationGain, duration, count };

std::string_view rawValue(StatsMetric m) noexcept;
template <> std::optional<StatsMetric> fromRawValue<StatsMetric>(std::string_view text);
template <> std::span<const StatsMetric> allCases<StatsMetric>();
/// Metres, metres, elapsed seconds, or 1.
double value(StatsMetric metric, const ActivitySummary& summary) noexcept;

struct StatsQuery {
    StatsPeriod period;
    /// Absent or empty: every type.
    std::optional<std::set<ActivityType>> activityTypes;

    friend bool operator==(const StatsQuery&, const StatsQuery&) = default;
};

std::size_t hashValue(const StatsQuery& query) noexcept;

} // namespace corvel

template <>
struct std::hash<corvel::StatsQuery> {
    std::size_t operator()(const corvel::StatsQuery& q) const noexcept { return corvel::hashValue(q); }
};
