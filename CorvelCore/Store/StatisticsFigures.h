#pragma once
// Everything the statistics screen shows, computed once per change of its
// inputs (the listed activities, the selection, the metric, the mode) as plain
// values and texts, so that the screen only lays them out and a resize or a
// scroll recomputes nothing. Years, months and days are those of the UTC
// calendar; dates are printed in the user's zone. Pure.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Store/SelectionStats.h"
#include "CorvelCore/Store/StatsAggregator.h"
#include "CorvelCore/Store/StatsQuery.h"
#include "CorvelCore/Store/YearComparisonBuilder.h"
#include "CorvelCore/Track/ActivitySummary.h"

namespace corvel {

/// What the screen describes: the selection (or every listed activity), or the years.
enum class StatisticsMode { selection, annual };

std::string_view rawValue(StatisticsMode m) noexcept;
/// "Sélection", "Bilan annuel".
std::string_view title(StatisticsMode m) noexcept;
/// "Distance", "Dénivelé +", "Temps", "Sorties".
std::string_view label(StatsMetric m) noexcept;

namespace StatisticsFigures {

// ---- Texts shared by both modes

/// "999 m" below 1 km (truncated), else "12.3 km" with a decimal point.
std::string formatDistance(double metres);
/// "45m" below an hour, else "2h 05m"; seconds truncated.
std::string formatDuration(double seconds);
/// Rounded half away from zero, then " m": "1235 m".
std::string formatElevation(double metres);
/// "12 %".
std::string formatSlope(double percent);
/// m/s as "4.5 km/h", whatever the locale.
std::string formatSpeed(double metresPerSecond);
/// "3 mars 2024", or "3 mars 2024 → 5 avr. 2024"; one date when both fall on
/// one UTC day or print the same in `zone` (an IANA name; empty: the user's).
std::string formatDateRange(Date first, Date last, std::string_view zone = {});
/// "jan" … "déc" (June "jui", July "jul"); none outside 1…12.
std::optional<std::string> monthShortName(int month);
/// The short month name on the first day of each month of a common year (1, 32, 60 …); none on other days.
std::optional<std::string> monthStartLabel(int dayOfYear);
/// A year-by-month cell: none without a breakdown or without activity.
std::optional<std::string> monthCellText(const MonthBreakdown* month, StatsMetric metric);
/// A year's total in the table, with the cells' units.
std::string monthTotalText(const StatsResult& year, StatsMetric metric);

/// One bar of the breakdown by activity type.
struct BreakdownEntry {
    ActivityType type = ActivityType::other;
    double value = 0;
    std::string formatted;

    friend bool operator==(const BreakdownEntry&, const BreakdownEntry&) = default;
};
/// Largest first; equal values by display name.
std::vector<BreakdownEntry> breakdownEntries(const SelectionStats& stats, StatsMetric metric);

// ---- Selection mode

struct LabelledValue {
    std::string label;
    std::string value;

    friend bool operator==(const LabelledValue&, const LabelledValue&) = default;
};

struct HistogramBucket {
    std::string label;
    int count = 0;
    std::int64_t index = 0;

    friend bool operator==(const HistogramBucket&, const HistogramBucket&) = default;
};

/// The histogram's metric: the selected one, distance for the count.
StatsMetric distributionMetric(StatsMetric selected) noexcept;
/// The non-empty buckets in increasing order (10 km, 250 m or 1 h wide).
std::vector<HistogramBucket> histogram(const std::vector<ActivitySummary>& activities, StatsMetric metric);

enum class RecordKind { longest, mostClimbing, steepest, fastest };

struct Record {
    RecordKind kind = RecordKind::longest;
    std::string symbol;
    std::string label;
    Uuid activityId;
    std::string title;
    std::string value;

    friend bool operator==(const Record&, const Record&) = default;
};
/// The four records, among the activities whose speeds their type can reach;
/// ties go to the earliest in the given order. Empty when there is no such activity.
std::vector<Record> records(const std::vector<ActivitySummary>& activities);

struct DatedValue {
    Date date;
    double value = 0;

    friend bool operator==(const DatedValue&, const DatedValue&) = default;
};
/// The running total in stored units after each activity, by start date.
std::vector<DatedValue> periodCumulativeSeries(const std::vector<ActivitySummary>& activities, StatsMetric metric);

/// "3 sorties sélectionnées" or "3 sorties affichées"; "1 sortie sélectionnée" for 0 and 1.
std::string selectionCountLine(int count, bool selectionActive);

struct SelectionFigures {
    StatsMetric metric = StatsMetric::distance;
    bool empty = true;
    std::string countLine;
    std::optional<std::string> dateRange;
    std::vector<LabelledValue> tiles;
    std::vector<LabelledValue> secondary;
    /// Shown only with at least two entries.
    std::vector<BreakdownEntry> breakdown;
    std::string distributionTitle;
    std::vector<HistogramBucket> histogram;
    std::vector<Record> records;
    std::vector<DatedValue> cumulative;

    static SelectionFigures compute(const std::vector<ActivitySummary>& activities, bool selectionActive,
                                    StatsMetric metric, std::string_view zone = {});
};

// ---- Annual review

/// The distinct UTC years of the start dates, newest first.
std::vector<int> years(const std::vector<ActivitySummary>& activities);

struct ComparisonLabel {
    std::string text;  ///< "+25 % vs 2025"
    bool up = true;    ///< green with the rising arrow; else red, falling

    friend bool operator==(const ComparisonLabel&, const ComparisonLabel&) = default;
};
/// None without a finite change.
std::optional<ComparisonLabel> comparisonLabel(std::optional<double> change, int currentYear);

struct ComparisonCard {
    std::string label;
    std::string value;
    std::optional<double> change;
    std::optional<ComparisonLabel> comparison;

    friend bool operator==(const ComparisonCard&, const ComparisonCard&) = default;
};
/// The current year so far against the whole previous one.
std::vector<ComparisonCard> currentYearCards(const StatsResult& current, const StatsResult& previous, int currentYear);

/// One point per day of `year`; for the year of `now`, only up to today.
std::vector<CumulativePoint> yearlyCumulativePoints(const std::vector<ActivitySummary>& activities, int year,
                                                    StatsMetric metric, Date now);

/// "Distance", "Dénivelé +", "Temps", "Sorties".
std::string cumulativeTitleWord(StatsMetric metric);
/// "Distance (km)", "Dénivelé + (m)", "Temps", "Sorties".
std::string tableTitleWord(StatsMetric metric);

struct YearCurve {
    int year = 0;
    std::vector<CumulativePoint> points;
};

struct YearRow {
    int year = 0;
    /// Months 1 to 12; none shows as "—".
    std::array<std::optional<std::string>, 12> cells;
    std::string total;
};

struct AnnualFigures {
    StatsMetric metric = StatsMetric::distance;
    bool empty = true;
    int currentYear = 0;
    std::string currentYearTitle;
    std::vector<ComparisonCard> cards;
    /// Shown only with at least two entries.
    std::vector<BreakdownEntry> breakdown;
    std::string cumulativeTitle;
    /// Oldest first; the current year's line ends today.
    std::vector<YearCurve> curves;
    std::string tableTitle;
    /// Newest first.
    std::vector<YearRow> rows;

    static AnnualFigures compute(const std::vector<ActivitySummary>& activities, StatsMetric metric, Date now);
};

// ---- Axes

struct DateTick {
    Date date;
    std::string label;
};
/// Month starts (UTC) between `first` and `last`, every 1, 2, 3, 6 or 12 months
/// or more so that at most `maxCount` fall inside: "mar 2024", or "2024" for
/// whole years.
std::vector<DateTick> dateTicks(Date first, Date last, int maxCount);

} // namespace StatisticsFigures
} // namespace corvel
