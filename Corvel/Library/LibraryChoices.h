#pragma once
// The choices that narrow and order the library's list: activities or routes,
// the sidebar's type, year and smart filter, the filter menu, the search text
// and the sort order, and the list they leave of the snapshot.
//
// A part of LibraryModel (`choices()`), on the main thread without widgets.
// Every field notifies only on a real change. A keystroke folds only the
// search text: the entries' texts were folded when the snapshot came in.

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Corvel/Library/ActivityFilters.h"
#include "Corvel/Library/ActivitySortOrder.h"
#include "Corvel/Library/LibrarySnapshot.h"
#include "Corvel/Library/LibraryScope.h"
#include "CorvelCore/Platform/ZonedCalendar.h"
#include "CorvelCore/Store/SmartFilter.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/ActivityType.h"

namespace corvel {

class LibraryModel;

using OptionalSmartFilter = std::optional<SmartFilter>;
using OptionalActivityType = std::optional<ActivityType>;
using OptionalYear = std::optional<int>;

class LibraryChoices final : public QObject {
    Q_OBJECT
    Q_PROPERTY(corvel::LibraryScope scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(corvel::OptionalSmartFilter activeSmartFilter READ activeSmartFilter WRITE setActiveSmartFilter NOTIFY activeSmartFilterChanged)
    Q_PROPERTY(corvel::OptionalActivityType activeType READ activeType WRITE setActiveType NOTIFY activeTypeChanged)
    Q_PROPERTY(corvel::OptionalYear activeYear READ activeYear WRITE setActiveYear NOTIFY activeYearChanged)
    Q_PROPERTY(corvel::ActivityFilters filters READ filters WRITE setFilters NOTIFY filtersChanged)
    Q_PROPERTY(corvel::ActivitySortOrder sortOrder READ sortOrder WRITE setSortOrder NOTIFY sortOrderChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)

public:
    explicit LibraryChoices(LibraryModel& library);

    // ---- Fields

    LibraryScope scope() const noexcept { return scope_; }
    void setScope(LibraryScope value);
    const OptionalSmartFilter& activeSmartFilter() const noexcept { return activeSmartFilter_; }
    void setActiveSmartFilter(OptionalSmartFilter value);
    OptionalActivityType activeType() const noexcept { return activeType_; }
    void setActiveType(OptionalActivityType value);
    OptionalYear activeYear() const noexcept { return activeYear_; }
    void setActiveYear(OptionalYear value);
    const ActivityFilters& filters() const noexcept { return filters_; }
    void setFilters(ActivityFilters value);
    ActivitySortOrder sortOrder() const noexcept { return sortOrder_; }
    void setSortOrder(ActivitySortOrder value);
    QString searchText() const { return searchText_; }
    void setSearchText(const QString& value);

    // ---- The list they leave, computed on each call

    /// Positions in the snapshot's `allActivities` of what the list shows, in its order.
    std::vector<std::size_t> filteredIndices() const;
    ActivitySummaries filteredActivities() const;
    /// The list predicate: sidebar type, year and smart filter, filter set, search.
    bool passesFilters(const ActivitySummary& summary) const;
    /// Stable.
    static ActivitySummaries sortActivities(ActivitySummaries list, ActivitySortOrder order);

signals:
    void scopeChanged();
    void activeSmartFilterChanged();
    void activeTypeChanged();
    void activeYearChanged();
    void filtersChanged();
    void sortOrderChanged();
    void searchTextChanged();

private:
    /// Folds the entry's texts here: for an entry outside the snapshot, or a
    /// needle with a NUL byte (snapshot entries are searched in its packed texts).
    static bool matchesSearch(const ActivitySummary& summary, const std::string& foldedNeedle);
    /// `entry` is the summary's position in the snapshot, if it is one of it;
    /// `activeFilter` is the active smart filter made ready, used with it.
    bool passes(const ActivitySummary& summary, std::optional<std::size_t> entry, const std::string& foldedNeedle,
                const ZonedCalendar& calendar, const PreparedSmartFilter* activeFilter = nullptr) const;
    /// As `passes`, the search text left out.
    bool passesBesidesSearch(const ActivitySummary& summary, std::optional<std::size_t> entry,
                             const ZonedCalendar& calendar, const PreparedSmartFilter* activeFilter) const;
    /// Per snapshot entry, whether it is in the scope and passes every
    /// filter but the search text: kept while they, the snapshot's texts and
    /// the zone stay as they were, so that a keystroke reads no summary the
    /// text does not match.
    const std::vector<char>& entriesBesidesSearch() const;

    LibraryModel& library_;

    LibraryScope scope_ = LibraryScope::activities;
    OptionalSmartFilter activeSmartFilter_;
    OptionalActivityType activeType_;
    OptionalYear activeYear_;
    ActivityFilters filters_;
    ActivitySortOrder sortOrder_ = ActivitySortOrder::dateDescending;
    QString searchText_;
    /// What `entriesBesidesSearch` was worked out for, and its answer.
    struct BesidesSearch {
        std::uint64_t texts;
        LibraryScope scope;
        OptionalSmartFilter activeSmartFilter;
        OptionalActivityType activeType;
        OptionalYear activeYear;
        ActivityFilters filters;
        std::optional<std::string> zone;
        std::vector<char> entries;
    };
    mutable std::optional<BesidesSearch> besidesSearch_;
};

} // namespace corvel

Q_DECLARE_METATYPE(corvel::OptionalSmartFilter)
Q_DECLARE_METATYPE(corvel::OptionalActivityType)
Q_DECLARE_METATYPE(corvel::OptionalYear)
Q_DECLARE_METATYPE(corvel::ActivityFilters)
Q_DECLARE_METATYPE(corvel::LibraryScope)
Q_DECLARE_METATYPE(corvel::ActivitySortOrder)
