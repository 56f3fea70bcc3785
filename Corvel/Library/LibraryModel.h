#pragma once
// The library window's state: the snapshot of every activity,
// route, raid and smart filter as last read from the store, the choices that
// narrow the list (sidebar type, year and smart filter, the filter menu, the
// search text, activities or routes), the sort order, and the edits, raid and
// smart-filter operations that write the store and patch the snapshot.
//
// A QObject on the main thread without widgets; the window's list model
// (WindowListModel) that the window model and the menu commands reach. Every field is one property
// that notifies only on a real change. The operations are coroutines that run
// each store call on the thread pool; they never throw: a failure leaves a
// French sentence in `error` ("Échec … : " and the store's description). The
// derived lists are computed on each call; the folded search texts are kept
// per snapshot entry so that a keystroke folds only the search text.
//
// Split by concern: this file (loading, derived lists, filters, search,
// sort), +Edits (single-field edits), +Raids (raids and smart filters).

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Corvel/Library/ActivityFilters.h"
#include "Corvel/Library/ActivitySortOrder.h"
#include "Corvel/Library/LibraryScope.h"
#include "Corvel/Services/ItemEdits.h"
#include "Corvel/Shell/WindowListModel.h"
#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Platform/ZonedCalendar.h"
#include "CorvelCore/Store/SmartFilter.h"
#include "CorvelCore/Track/ActivitySource.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/Raid.h"

namespace corvel {

class AppServices;
class Settings;

using ActivitySummaries = std::vector<ActivitySummary>;
using RaidList = std::vector<Raid>;
using SmartFilterList = std::vector<SmartFilter>;
using OptionalSmartFilter = std::optional<SmartFilter>;
using OptionalActivityType = std::optional<ActivityType>;
using OptionalYear = std::optional<int>;
using IdSet = std::set<Uuid>;

class LibraryModel final : public WindowListModel {
    Q_OBJECT
    Q_PROPERTY(corvel::ActivitySummaries allActivities READ allActivities WRITE setAllActivities NOTIFY allActivitiesChanged)
    Q_PROPERTY(corvel::LibraryScope scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(corvel::RaidList raids READ raids WRITE setRaids NOTIFY raidsChanged)
    Q_PROPERTY(corvel::SmartFilterList smartFilters READ smartFilters WRITE setSmartFilters NOTIFY smartFiltersChanged)
    Q_PROPERTY(corvel::OptionalSmartFilter activeSmartFilter READ activeSmartFilter WRITE setActiveSmartFilter NOTIFY activeSmartFilterChanged)
    Q_PROPERTY(corvel::OptionalActivityType activeType READ activeType WRITE setActiveType NOTIFY activeTypeChanged)
    Q_PROPERTY(corvel::OptionalYear activeYear READ activeYear WRITE setActiveYear NOTIFY activeYearChanged)
    Q_PROPERTY(corvel::ActivityFilters filters READ filters WRITE setFilters NOTIFY filtersChanged)
    Q_PROPERTY(corvel::ActivitySortOrder sortOrder READ sortOrder WRITE setSortOrder NOTIFY sortOrderChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool isLoading READ isLoading WRITE setIsLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString error READ error WRITE setError NOTIFY errorChanged)
    Q_PROPERTY(corvel::IdSet renamingIds READ renamingIds WRITE setRenamingIds NOTIFY renamingIdsChanged)

public:
    /// Over the hub's store, defaults and geocoder; `services` outlives the model.
    explicit LibraryModel(AppServices& services, QObject* parent = nullptr);
    ~LibraryModel() override;

    // ---- Fields

    const ActivitySummaries& allActivities() const noexcept override { return allActivities_; }
    void setAllActivities(ActivitySummaries value);
    LibraryScope scope() const noexcept { return scope_; }
    void setScope(LibraryScope value);
    const RaidList& raids() const noexcept override { return raids_; }
    void setRaids(RaidList value);
    const SmartFilterList& smartFilters() const noexcept { return smartFilters_; }
    void setSmartFilters(SmartFilterList value);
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
    bool isLoading() const noexcept { return isLoading_; }
    void setIsLoading(bool value);
    /// A null text means no error.
    QString error() const override { return error_; }
    void setError(const QString& value) override;
    const IdSet& renamingIds() const noexcept { return renamingIds_; }
    bool isRenaming(const Uuid& id) const override { return renamingIds_.contains(id); }
    void setRenamingIds(IdSet value);

    AppServices& services() noexcept { return services_; }
    /// The settings store, for the window's views that keep their state in it.
    Settings& defaults() const;

    // ---- Loading

    /// Reads activities, raids and smart filters. Overlapping calls may run;
    /// only the newest one applies its results, whatever order they end in.
    QCoro::Task<> reload() override;
    /// Reclassifies routes from their tracks once per installation.
    QCoro::Task<> reconcileCoursesIfNeeded();
    /// Files dropped on the list: analysed by the imports, which show the proposals and the outcome.
    void importFiles(std::vector<std::filesystem::path> files);
    /// A route made from the activity's track, once the list shows it; none on failure.
    QCoro::Task<std::optional<Uuid>> createRouteFrom(Uuid activityId);
    /// A scan of the watched folder, at most as often as the imports allow.
    QCoro::Task<> scanWatchedFolder();
    /// Import proposals wait for their review.
    bool hasPendingImports() const;
    /// The last import's failure; null for none.
    QString importError() const;
    void dismissImportError();

    // ---- Derived lists, computed on each call

    ActivitySummaries activities() const;
    ActivitySummaries courses() const;
    std::size_t activityCount() const;
    std::size_t courseCount() const;
    /// Positions in `allActivities` of what the list shows, in its order.
    std::vector<std::size_t> filteredIndices() const;
    ActivitySummaries filteredActivities() const override;
    /// (year, activities of that year), newest first; routes never count.
    std::vector<std::pair<int, int>> years() const;
    std::vector<std::pair<ActivitySource, int>> sources() const;
    /// Ascending in code-point order, as written.
    std::vector<std::pair<std::string, int>> tags() const;

    /// The list predicate: sidebar type, year and smart filter, filter set, search.
    bool passesFilters(const ActivitySummary& summary) const;
    /// Stable.
    static ActivitySummaries sortActivities(ActivitySummaries list, ActivitySortOrder order);
    /// (type, count) in the declaration order of the types, absent types left out.
    static std::vector<std::pair<ActivityType, int>> typeCounts(const ActivitySummaries& list);
    /// typeCounts of `activities` or `courses`, without copying them.
    std::vector<std::pair<ActivityType, int>> typeCounts(LibraryScope scope) const;
    /// typeCounts of each year's activities, by year.
    std::map<int, std::vector<std::pair<ActivityType, int>>> typeCountsByYear() const;

    // ---- Single-field edits (+Edits)

    QCoro::Task<> setCoverImage(Uuid id, std::optional<std::vector<std::uint8_t>> data);
    QCoro::Task<> rename(Uuid id, QString title);
    QCoro::Task<> updateNotes(Uuid id, std::optional<std::string> notes);
    QCoro::Task<> changeType(Uuid id, ActivityType type);
    QCoro::Task<> changeTypeOfSelection(IdSet ids, ActivityType type) override;
    QCoro::Task<> setIsCourse(Uuid id, bool isCourse);
    QCoro::Task<> setIsCourseOfSelection(IdSet ids, bool isCourse);
    QCoro::Task<> updateDates(Uuid id, Date start, Date end);
    QCoro::Task<> setEditableRoute(Uuid id, bool editable);
    /// Takes the activities out of the library into the store's trash, with
    /// their stages and every part of them, as one step of the window's
    /// library steps that brings them back whole; without steps the deletion
    /// is final at once. Their files stay in the synced folder until then.
    QCoro::Task<> deleteActivities(std::vector<Uuid> ids) override;
    /// The same for one.
    QCoro::Task<> deleteActivity(Uuid id);
    QCoro::Task<> renameFromRoute(Uuid id) override;

    // ---- Raids and smart filters (+Raids)

    QString suggestedRaidName(const IdSet& ids) const;
    /// The new raid's identifier, or none on failure (then no raid is left behind).
    QCoro::Task<std::optional<Uuid>> createRaid(QString name, IdSet ids);
    QCoro::Task<> addToRaid(Uuid raidId, IdSet ids);
    QCoro::Task<> removeFromRaid(IdSet ids);
    QCoro::Task<> refreshRaidDates(Uuid raidId);
    QCoro::Task<> saveRaid(Raid raid);
    QCoro::Task<> renameRaid(Uuid raidId, QString name);
    QCoro::Task<> deleteRaid(Uuid raidId);
    /// Latest start first, undated raids last; counts exclude routes.
    std::vector<std::pair<Raid, int>> raidsWithCounts() const;
    /// The most frequent type of the raid's entries; ties go to the type declared first.
    std::optional<ActivityType> raidActivityType(const Uuid& raidId) const;
    std::vector<std::pair<ActivityType, int>> raidTypeCounts() const;
    /// True when the filter was saved.
    QCoro::Task<bool> saveSmartFilter(SmartFilter filter);
    QCoro::Task<> deleteSmartFilter(Uuid id);
    /// The number of activities (routes excluded) that the filter matches.
    int smartFilterCount(const SmartFilter& filter) const;
    /// The same for every filter of `smartFilters`, in its order, in one walk.
    std::vector<int> smartFilterCounts() const;

    /// The search folding: diacritics removed, then lower case.
    static std::string foldForSearch(std::string_view text);

signals:
    void allActivitiesChanged();
    void scopeChanged();
    void raidsChanged();
    void smartFiltersChanged();
    void activeSmartFilterChanged();
    void activeTypeChanged();
    void activeYearChanged();
    void filtersChanged();
    void sortOrderChanged();
    void searchTextChanged();
    void isLoadingChanged();
    void renamingIdsChanged();
    void pendingImportsChanged();
    void importErrorChanged();
    /// A Strava bulk export was imported; `summary` says what came of it.
    void stravaArchiveImported(const QString& summary);
    /// A copy of an activity was made, asked from any window.
    void copyMade(Uuid id);

private:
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

    void refreshFoldedTexts();
    /// The calendar year of each entry of `allActivities_` in the user's zone;
    /// worked out again after a change of the snapshot or of the zone (TZ).
    const std::vector<int>& snapshotYears() const;
    /// Folds the entry's texts here: for an entry outside the snapshot, or a
    /// needle with a NUL byte (snapshot entries are searched in `searchBuffer_`).
    static bool matchesSearch(const ActivitySummary& summary, const std::string& foldedNeedle);
    /// `activeFilter` is the active smart filter made ready, used with `folded`.
    bool passes(const ActivitySummary& summary, const FoldedTexts* folded, const std::string& foldedNeedle,
                const ZonedCalendar& calendar, const PreparedSmartFilter* activeFilter = nullptr) const;
    /// Every index of the snapshot in the current sort order, kept until the snapshot or the order changes.
    const std::vector<std::size_t>& sortedIndices() const;
    /// The number of activities that each filter matches, in one walk over the snapshot.
    std::vector<int> countMatches(const std::vector<PreparedSmartFilter>& filters) const;
    void reportFailure(const QString& prefix, const std::exception_ptr& failure);
    void bumpLibraryRevision();
    /// The raids that the entries with these identifiers belong to, other than `except`.
    std::set<Uuid> raidsOf(const IdSet& ids, const std::optional<Uuid>& except = std::nullopt) const;
    /// Awaits an item edit; its failure becomes the list's error. True when it landed.
    QCoro::Task<bool> awaitEdit(QCoro::Task<ItemEdits::Failure> edit);
    /// An item edit landed (asked here or anywhere else): the snapshot takes it.
    void followEdit(const Uuid& id, const SummaryPatch& patch, bool bumpsRevision);

    AppServices& services_;

    ActivitySummaries allActivities_;
    LibraryScope scope_ = LibraryScope::activities;
    RaidList raids_;
    SmartFilterList smartFilters_;
    OptionalSmartFilter activeSmartFilter_;
    OptionalActivityType activeType_;
    OptionalYear activeYear_;
    ActivityFilters filters_;
    ActivitySortOrder sortOrder_ = ActivitySortOrder::dateDescending;
    QString searchText_;
    bool isLoading_ = false;
    QString error_;
    IdSet renamingIds_;

    /// The folded and lower-cased texts of `allActivities_`, entry by entry.
    std::vector<FoldedTexts> folded_;
    /// Every entry's FoldedTexts::searchable end to end, entry i from
    /// searchStarts_[i] to searchStarts_[i + 1]: a keystroke reads one block
    /// of memory in order instead of a string per field scattered over the heap.
    std::string searchBuffer_;
    std::vector<std::size_t> searchStarts_;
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
Q_DECLARE_METATYPE(corvel::OptionalSmartFilter)
Q_DECLARE_METATYPE(corvel::OptionalActivityType)
Q_DECLARE_METATYPE(corvel::OptionalYear)
Q_DECLARE_METATYPE(corvel::ActivityFilters)
Q_DECLARE_METATYPE(corvel::IdSet)
Q_DECLARE_METATYPE(corvel::LibraryScope)
Q_DECLARE_METATYPE(corvel::ActivitySortOrder)
