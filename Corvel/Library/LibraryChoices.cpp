// The list predicate, search and sort.
#include "Corvel/Library/LibraryChoices.h"

#include <algorithm>
#include <cstdlib>

#include "Corvel/Library/LibraryModel.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

LibraryChoices::LibraryChoices(LibraryModel& library)
    : library_(library)
{
}

// ---- Fields

void LibraryChoices::setScope(LibraryScope value)
{
    setIfChanged(scope_, std::move(value), this, &LibraryChoices::scopeChanged);
}

void LibraryChoices::setActiveSmartFilter(OptionalSmartFilter value)
{
    setIfChanged(activeSmartFilter_, std::move(value), this, &LibraryChoices::activeSmartFilterChanged);
}

void LibraryChoices::setActiveType(OptionalActivityType value)
{
    setIfChanged(activeType_, std::move(value), this, &LibraryChoices::activeTypeChanged);
}

void LibraryChoices::setActiveYear(OptionalYear value)
{
    setIfChanged(activeYear_, std::move(value), this, &LibraryChoices::activeYearChanged);
}

void LibraryChoices::setFilters(ActivityFilters value)
{
    setIfChanged(filters_, std::move(value), this, &LibraryChoices::filtersChanged);
}

void LibraryChoices::setSortOrder(ActivitySortOrder value)
{
    setIfChanged(sortOrder_, std::move(value), this, &LibraryChoices::sortOrderChanged);
}

void LibraryChoices::setSearchText(const QString& value)
{
    setIfChanged(searchText_, value, this, &LibraryChoices::searchTextChanged);
}

// ---- Search

bool LibraryChoices::matchesSearch(const ActivitySummary& summary, const std::string& needle)
{
    const auto found = [&](std::string_view text) {
        return LibrarySnapshot::foldForSearch(text).find(needle) != std::string::npos;
    };
    if (found(summary.title) || found(summary.notes.value_or("")))
        return true;
    return std::any_of(summary.tags.begin(), summary.tags.end(), [&](const std::string& tag) { return found(tag); });
}

bool LibraryChoices::passes(const ActivitySummary& summary, std::optional<std::size_t> entry,
                            const std::string& needle, const ZonedCalendar& calendar,
                            const PreparedSmartFilter* activeFilter) const
{
    if (!passesBesidesSearch(summary, entry, calendar, activeFilter))
        return false;
    if (searchText_.isEmpty())
        return true;
    // A needle with a NUL byte could straddle two fields of the packed texts.
    if (entry && needle.find('\0') == std::string::npos)
        return library_.snapshot().searchable(*entry).find(needle) != std::string_view::npos;
    return matchesSearch(summary, needle);
}

bool LibraryChoices::passesBesidesSearch(const ActivitySummary& summary, std::optional<std::size_t> entry,
                                         const ZonedCalendar& calendar, const PreparedSmartFilter* activeFilter) const
{
    const LibrarySnapshot& snapshot = library_.snapshot();
    if (activeType_ && summary.activityType != *activeType_)
        return false;
    if (activeYear_ && calendarYear(summary, calendar) != *activeYear_)
        return false;
    if (activeSmartFilter_) {
        if (activeFilter && entry) {
            const LibrarySnapshot::FoldedTexts& folded = snapshot.folded(*entry);
            const int year = activeFilter->readsYear() ? calendarYear(summary, calendar) : 0;
            if (!activeFilter->matches({summary, year, folded.loweredText, folded.loweredTags}))
                return false;
        } else if (!activeSmartFilter_->matches(summary, calendar)) {
            return false;
        }
    }
    return filters_.matches(summary, calendar);
}

bool LibraryChoices::passesFilters(const ActivitySummary& summary) const
{
    const std::string needle =
        searchText_.isEmpty() ? std::string() : LibrarySnapshot::foldForSearch(searchText_.toStdString());
    return passes(summary, std::nullopt, needle, ZonedCalendar::current());
}

// ---- The list

namespace {

/// True when `a` goes before `b` in the order; equal keys give false both ways.
bool goesBefore(const ActivitySummary& a, const ActivitySummary& b, ActivitySortOrder order)
{
    switch (order) {
    case ActivitySortOrder::dateDescending: return a.startDate > b.startDate;
    case ActivitySortOrder::dateAscending: return a.startDate < b.startDate;
    case ActivitySortOrder::distance: return a.distance > b.distance;
    case ActivitySortOrder::duration: return a.duration > b.duration;
    case ActivitySortOrder::elevationGain: return a.elevationGain > b.elevationGain;
    }
    return false;
}

} // namespace

const std::vector<char>& LibraryChoices::entriesBesidesSearch() const
{
    const LibrarySnapshot& snapshot = library_.snapshot();
    const ActivitySummaries& allActivities = snapshot.allActivities();
    // The process reads its zone from TZ (or the system's once), as the years do.
    const char* tz = std::getenv("TZ");
    std::optional<std::string> zone = tz ? std::optional<std::string>(tz) : std::nullopt;
    if (besidesSearch_ && besidesSearch_->texts == snapshot.textsGeneration() && besidesSearch_->scope == scope_
        && besidesSearch_->activeSmartFilter == activeSmartFilter_ && besidesSearch_->activeType == activeType_
        && besidesSearch_->activeYear == activeYear_ && besidesSearch_->filters == filters_
        && besidesSearch_->zone == zone && besidesSearch_->entries.size() == allActivities.size())
        return besidesSearch_->entries;
    const bool courses = scope_ == LibraryScope::courses;
    const ZonedCalendar calendar = ZonedCalendar::current();
    const std::optional<PreparedSmartFilter> activeFilter =
        activeSmartFilter_ ? std::optional<PreparedSmartFilter>(*activeSmartFilter_) : std::nullopt;
    const PreparedSmartFilter* prepared = activeFilter ? &*activeFilter : nullptr;
    std::vector<char> entries(allActivities.size(), 0);
    for (std::size_t i = 0; i < allActivities.size(); ++i) {
        const ActivitySummary& s = allActivities[i];
        entries[i] = s.isCourse == courses && passesBesidesSearch(s, i, calendar, prepared);
    }
    besidesSearch_ = BesidesSearch{snapshot.textsGeneration(), scope_, activeSmartFilter_, activeType_, activeYear_,
                                   filters_, std::move(zone), std::move(entries)};
    return besidesSearch_->entries;
}

std::vector<std::size_t> LibraryChoices::filteredIndices() const
{
    const LibrarySnapshot& snapshot = library_.snapshot();
    const ActivitySummaries& allActivities = snapshot.allActivities();
    const std::vector<char>& eligible = entriesBesidesSearch();
    const std::string needle =
        searchText_.isEmpty() ? std::string() : LibrarySnapshot::foldForSearch(searchText_.toStdString());
    // The entries are tested in snapshot order (one pass over memory), then
    // read out in the kept sorted order: the stable sort of the kept ones
    // without sorting them again.
    const std::vector<char>* passed = &eligible;
    std::vector<char> found;
    // A text that folds to nothing is found in every entry.
    if (!needle.empty()) {
        found.assign(allActivities.size(), 0);
        passed = &found;
        if (needle.find('\0') == std::string::npos) {
            // One search through the packed texts finds the entries that hold
            // the needle; only those of them that pass the filters are kept.
            const std::string_view all = snapshot.searchBlock();
            std::size_t entry = 0;
            for (std::size_t at = all.find(needle); at != std::string_view::npos;) {
                // Matches are near each other: a step at a time beats a binary search.
                while (snapshot.searchStart(entry + 1) <= at)
                    ++entry;
                found[entry] = eligible[entry];
                // The entry is settled: its texts end with a NUL, which the
                // needle cannot cross; the next match is searched from the
                // next entry on.
                at = all.find(needle, snapshot.searchStart(++entry));
            }
        } else {
            for (std::size_t i = 0; i < allActivities.size(); ++i)
                found[i] = eligible[i] && matchesSearch(allActivities[i], needle);
        }
    }
    std::vector<std::size_t> kept;
    for (std::size_t i : snapshot.sortedIndices(sortOrder_))
        if ((*passed)[i])
            kept.push_back(i);
    return kept;
}

ActivitySummaries LibraryChoices::filteredActivities() const
{
    const ActivitySummaries& allActivities = library_.snapshot().allActivities();
    ActivitySummaries out;
    for (std::size_t i : filteredIndices())
        out.push_back(allActivities[i]);
    return out;
}

ActivitySummaries LibraryChoices::sortActivities(ActivitySummaries list, ActivitySortOrder order)
{
    std::stable_sort(list.begin(), list.end(),
                     [order](const ActivitySummary& a, const ActivitySummary& b) { return goesBefore(a, b, order); });
    return list;
}

} // namespace corvel
