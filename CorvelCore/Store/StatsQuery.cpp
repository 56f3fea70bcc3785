/*
 * Tests whether a date falls in a period, reads a summary's figure for a metric, converts metrics
 * to and from text, and makes queries usable as hash keys. The period's kind selects which of its
 * fields matter, and containment, equality and hashing each switch on it. Equality and hashing
 * must keep reading the same fields, or equal queries would hash apart.
 */
#include "CorvelCore/Store/StatsQuery.h"

#include <array>

namespace corvel {

namespace {

// Parsing and enumeration both read this list: a metric left out of it could not be parsed back
// from its own text.
constexpr std::array<StatsMetric, 4> metricCases{
    StatsMetric::distance, StatsMetric::elevationGain, StatsMetric::duration, StatsMetric::count,
};

void combineHash(std::size_t& seed, std::size_t v) noexcept { seed ^= v + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2); }

std::size_t hashSeconds(Date d) noexcept
{
    // 0.0 and -0.0 compare equal but differ in their bits, so both are hashed as 0.0.
    const double s = secondsSince1970(d);
    return std::hash<double>{}(s == 0 ? 0.0 : s);
}

} // namespace

bool StatsPeriod::contains(Date date, const ZonedCalendar& calendar) const noexcept
{
    switch (kind_) {
    case Kind::year: return calendar.components(date).year == year_;
    case Kind::month: {
        const auto c = calendar.components(date);
        return c.year == year_ && c.month == month_;
    }
    // A start later than the end contains no date.
    case Kind::custom: return start_ <= date && date <= end_;
    }
    return false;
}

bool operator==(const StatsPeriod& a, const StatsPeriod& b) noexcept
{
    if (a.kind_ != b.kind_)
        return false;
    switch (a.kind_) {
    case StatsPeriod::Kind::year: return a.year_ == b.year_;
    case StatsPeriod::Kind::month: return a.year_ == b.year_ && a.month_ == b.month_;
    case StatsPeriod::Kind::custom: return a.start_ == b.start_ && a.end_ == b.end_;
    }
    return false;
}

std::size_t hashValue(const StatsPeriod& p) noexcept
{
    std::size_t seed = static_cast<std::size_t>(p.kind());
    switch (p.kind()) {
    case StatsPeriod::Kind::year: combineHash(seed, std::hash<int>{}(p.year())); break;
    case StatsPeriod::Kind::month:
        combineHash(seed, std::hash<int>{}(p.year()));
        combineHash(seed, std::hash<int>{}(p.month()));
        break;
    case StatsPeriod::Kind::custom:
        combineHash(seed, hashSeconds(p.start()));
        combineHash(seed, hashSeconds(p.end()));
        break;
    }
    return seed;
}

std::string_view rawValue(StatsMetric m) noexcept
{
    switch (m) {
    case StatsMetric::distance: return "distance";
    case StatsMetric::elevationGain: return "elevationGain";
    case StatsMetric::duration: return "duration";
    case StatsMetric::count: return "count";
    }
    return "";
}

template <> std::optional<StatsMetric> fromRawValue<StatsMetric>(std::string_view text)
{
    for (const auto m : metricCases) {
        if (rawValue(m) == text)
            return m;
    }
    return std::nullopt;
}

template <> std::span<const StatsMetric> allCases<StatsMetric>() { return metricCases; }

double value(StatsMetric metric, const ActivitySummary& s) noexcept
{
    switch (metric) {
    case StatsMetric::distance: return s.distance;
    case StatsMetric::elevationGain: return s.elevationGain;
    case StatsMetric::duration: return s.duration;
    // Summing this over activities counts them.
    case StatsMetric::count: return 1;
    }
    return 0;
}

std::size_t hashValue(const StatsQuery& q) noexcept
{
    std::size_t seed = hashValue(q.period);
    // An absent set and an empty one compare unequal, so they are hashed apart, although both
    // select every type.
    combineHash(seed, q.activityTypes.has_value() ? 1u : 0u);
    if (q.activityTypes) {
        // The set iterates in sorted order, so the order of insertion does not change the hash.
        for (const auto t : *q.activityTypes)
            combineHash(seed, static_cast<std::size_t>(t));
    }
    return seed;
}

} // namespace corvel
