#pragma once
// What the library window last read from the store: every activity and route,
// the raids and the smart filters, with what is derived from them alone
// (activities and routes apart, years, sources, tags, counts by type) and the
// indexes a keystroke reads (each entry's folded texts packed end to end, the
// sorted order of each sort, each entry's year).
//
// A part of LibraryModel (`snapshot()`), on the main thread without widgets.
// Every field notifies only on a real change. `reload` reads the three lists
// off the main thread; an item edit made anywhere patches the entry it
// changed. Derived lists are computed on each call; the folded texts are kept
// per entry so that a patch of one entry folds only that one again.

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Corvel/Library/ActivitySortOrder.h"
#include "Corvel/Library/LibraryScope.h"
#include "Corvel/Services/ItemEdits.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Store/SmartFilter.h"
#include "CorvelCore/Track/ActivitySource.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/Raid.h"

namespace corvel {

class LibraryModel;

using ActivitySummaries = std::vector<ActivitySummary>;
using RaidList = std::vector<Raid>;
using SmartFilterList = std::vector<SmartFilter>;
using IdSet = std::set<Uuid>;

class LibrarySnapshot final : public QObject {
    Q_OBJECT
    Q_PROPERTY(corvel::ActivitySummaries allActivities READ allActivities WRITE setAllActivities NOTIFY allActivitiesChanged)
    Q_PROPERTY(corvel::RaidList raids READ raids WRITE setRaids NOTIFY raidsChanged)
    Q_PROPERTY(corvel::SmartFilterList smartFilters READ smartFilters WRITE setSmartFilters NOTIFY smartFiltersChanged)
    Q_PROPERTY(bool isLoading READ isLoading WRITE setIsLoading NOTIFY isLoadingChanged)

public:
    /// An entry's texts as the search and the smart filters read them.
    struct FoldedTexts {
        Uuid id;
        std::string title;
        std::optional<std::string> notes;
        std::vector<std::string> tags;
        /// Title, notes and tags folded, each followed by a NUL byte: a needle
        /// without NUL is found within one of them only.
        std::string searchable;
        /// What the smart filters' text and tag rules read: lower case only.
        std::string loweredText;
        std::vector<std::string> loweredTags;
    };

    explicit LibrarySnapshot(LibraryModel& library);
    ~LibrarySnapshot() override;

    // ---- Fields

    const ActivitySummaries& allActivities() const noexcept { return allActivities_; }
    void setAllActivities(ActivitySummaries value);
    const RaidList& raids() const noexcept { return raids_; }
    void setRaids(RaidList value);
    const SmartFilterList& smartFilters() const noexcept { return smartFilters_; }
    void setSmartFilters(SmartFilterList value);
    bool isLoading() const noexcept { return isLoading_; }
    void setIsLoading(bool value);

    // ---- Loading

    /// Reads activities, raids and smart filters. Overlapping calls may run;
    /// only the newest one applies its results, whatever order they end in.
    QCoro::Task<> reload();
    /// Reclassifies routes from their tracks once per installation.
    QCoro::Task<> reconcileCoursesIfNeeded();

    // ---- Derived lists, computed on each call

    ActivitySummaries activities() const;
    ActivitySummaries courses() const;
    std::size_t activityCount() const;
    std::size_t courseCount() const;
    /// (year, activities of that year), newest first; routes never count.
    std::vector<std::pair<int, int>> years() const;
    std::vector<std::pair<ActivitySource, int>> sources() const;
    /// Ascending in code-point order, as written.
    std::vector<std::pair<std::string, int>> tags() const;
    /// (type, count) in the declaration order of the types, absent types left out.
    static std::vector<std::pair<ActivityType, int>> typeCounts(const ActivitySummaries& list);
    /// typeCounts of `activities` or `courses`, without copying them.
    std::vector<std::pair<ActivityType, int>> typeCounts(LibraryScope scope) const;
    /// typeCounts of each year's activities, by year.
    std::map<int, std::vector<std::pair<ActivityType, int>>> typeCountsByYear() const;

    // ---- What the list's choices and the smart filters read

    /// The search folding: diacritics removed, then lower case.
    static std::string foldForSearch(std::string_view text);
    /// The texts of entry `i` of `allActivities`.
    const FoldedTexts& folded(std::size_t i) const { return folded_[i]; }
    /// Entry `i`'s FoldedTexts::searchable, read from the one packed block.
    std::string_view searchable(std::size_t i) const
    {
        return {searchBuffer_.data() + searchStarts_[i], searchStarts_[i + 1] - searchStarts_[i]};
    }
    /// Every entry's searchable texts end to end, and where entry `i` begins in them
    /// (`searchStart(allActivities().size())` is the end): one search finds every entry that holds a text.
    std::string_view searchBlock() const noexcept { return searchBuffer_; }
    std::size_t searchStart(std::size_t i) const { return searchStarts_[i]; }
    /// Moves on each time the folded texts are made again (a new snapshot).
    std::uint64_t textsGeneration() const noexcept { return textsGeneration_; }
    /// Every index of the snapshot in `order`, kept until the snapshot or the order changes.
    const std::vector<std::size_t>& sortedIndices(ActivitySortOrder order) const;
    /// The number of activities (routes excluded) that each filter matches, in one walk.
    std::vector<int> countMatches(const std::vector<PreparedSmartFilter>& filters) const;

signals:
    void allActivitiesChanged();
    void raidsChanged();
    void smartFiltersChanged();
    void isLoadingChanged();

private:
    void refreshFoldedTexts();
    /// The calendar year of each entry of `allActivities_` in the user's zone;
    /// worked out again after a change of the snapshot or of the zone (TZ).
    const std::vector<int>& snapshotYears() const;
    /// An item edit landed (asked here or anywhere else): the snapshot takes it.
    void followEdit(const Uuid& id, const SummaryPatch& patch, bool bumpsRevision);

    LibraryModel& library_;

    ActivitySummaries allActivities_;
    RaidList raids_;
    SmartFilterList smartFilters_;
    bool isLoading_ = false;

    /// The folded and lower-cased texts of `allActivities_`, entry by entry.
    std::vector<FoldedTexts> folded_;
    /// Every entry's FoldedTexts::searchable end to end, entry i from
    /// searchStarts_[i] to searchStarts_[i + 1]: a keystroke reads one block
    /// of memory in order instead of a string per field scattered over the heap.
    std::string searchBuffer_;
    std::vector<std::size_t> searchStarts_;
    std::uint64_t textsGeneration_ = 0;
    std::size_t activityCount_ = 0;
    mutable std::vector<int> years_;
    /// Every index of `allActivities_` in `sortedFor_`'s order (equal keys in
    /// snapshot order): a keystroke only walks it, the sort is paid once per
    /// snapshot and order. Stale while `sortedFor_` is none.
    mutable std::vector<std::size_t> sorted_;
    mutable std::optional<ActivitySortOrder> sortedFor_;
    /// The TZ text `years_` was worked out under; none while they are stale.
    mutable std::optional<std::optional<std::string>> yearsZone_;
    /// Bumped by every reload; a reload whose number is no longer the current
    /// one drops what it fetched.
    std::uint64_t reloadGeneration_ = 0;
};

} // namespace corvel

Q_DECLARE_METATYPE(corvel::ActivitySummaries)
Q_DECLARE_METATYPE(corvel::RaidList)
Q_DECLARE_METATYPE(corvel::SmartFilterList)
Q_DECLARE_METATYPE(corvel::IdSet)
