// Loading, derived lists, the list predicate, search and sort.
#include "Corvel/Library/LibraryModel.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string_view>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ItemEdits.h"
#include "Corvel/Services/FailureText.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Text.h"
#include "CorvelCore/Store/SmartFilterStore.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

LibraryModel::LibraryModel(AppServices& services, QObject* parent)
    : WindowListModel(parent), services_(services)
{
    // What the window model reads of the list changed.
    for (auto signal : {&LibraryModel::allActivitiesChanged, &LibraryModel::raidsChanged,
                        &LibraryModel::scopeChanged, &LibraryModel::activeSmartFilterChanged,
                        &LibraryModel::activeTypeChanged, &LibraryModel::activeYearChanged,
                        &LibraryModel::filtersChanged, &LibraryModel::sortOrderChanged,
                        &LibraryModel::searchTextChanged})
        connect(this, signal, this, &WindowListModel::listChanged);
    // The library changed under the hub: reload. Reloads are independent
    // tasks; only the newest applies.
    connect(&services_, &AppServices::importedCountChanged, this, [this] { reload(); });
    connect(&services_, &AppServices::libraryRevisionChanged, this, [this] { reload(); });
    // Field edits and deletions run on the hub's one queue of library writes, in
    // the order they were asked; an edit made anywhere patches this snapshot.
    connect(&services_.itemEdits(), &ItemEdits::edited, this, &LibraryModel::followEdit);
    // What the window shows of the imports and copies, wherever they were asked.
    connect(&services_, &AppServices::pendingImportsChanged, this, &LibraryModel::pendingImportsChanged);
    connect(&services_, &AppServices::importErrorChanged, this, &LibraryModel::importErrorChanged);
    connect(&services_.imports(), &ImportFlows::stravaArchiveImported, this, &LibraryModel::stravaArchiveImported);
    connect(&services_.trackEdits(), &TrackEdits::copyMade, this, &LibraryModel::copyMade);
}

LibraryModel::~LibraryModel() = default;

// ---- Fields

void LibraryModel::setAllActivities(ActivitySummaries value)
{
    if (setIfChanged(allActivities_, std::move(value))) {
        refreshFoldedTexts();
        // The list's header asks for it on every keystroke.
        activityCount_ = static_cast<std::size_t>(std::count_if(
            allActivities_.begin(), allActivities_.end(), [](const ActivitySummary& s) { return !s.isCourse; }));
        emit allActivitiesChanged();
    }
}

void LibraryModel::setScope(LibraryScope value)
{
    setIfChanged(scope_, std::move(value), this, &LibraryModel::scopeChanged);
}

void LibraryModel::setRaids(RaidList value)
{
    setIfChanged(raids_, std::move(value), this, &LibraryModel::raidsChanged);
}

void LibraryModel::setSmartFilters(SmartFilterList value)
{
    setIfChanged(smartFilters_, std::move(value), this, &LibraryModel::smartFiltersChanged);
}

void LibraryModel::setActiveSmartFilter(OptionalSmartFilter value)
{
    setIfChanged(activeSmartFilter_, std::move(value), this, &LibraryModel::activeSmartFilterChanged);
}

void LibraryModel::setActiveType(OptionalActivityType value)
{
    setIfChanged(activeType_, std::move(value), this, &LibraryModel::activeTypeChanged);
}

void LibraryModel::setActiveYear(OptionalYear value)
{
    setIfChanged(activeYear_, std::move(value), this, &LibraryModel::activeYearChanged);
}

void LibraryModel::setFilters(ActivityFilters value)
{
    setIfChanged(filters_, std::move(value), this, &LibraryModel::filtersChanged);
}

void LibraryModel::setSortOrder(ActivitySortOrder value)
{
    setIfChanged(sortOrder_, std::move(value), this, &LibraryModel::sortOrderChanged);
}

void LibraryModel::setSearchText(const QString& value)
{
    setIfChanged(searchText_, value, this, &LibraryModel::searchTextChanged);
}

void LibraryModel::setIsLoading(bool value)
{
    setIfChanged(isLoading_, std::move(value), this, &LibraryModel::isLoadingChanged);
}

void LibraryModel::setError(const QString& value)
{
    setIfChanged(error_, value, this, &LibraryModel::errorChanged);
}

void LibraryModel::setRenamingIds(IdSet value)
{
    if (setIfChanged(renamingIds_, std::move(value), this, &LibraryModel::renamingIdsChanged))
        emit renamingChanged();
}

void LibraryModel::reportFailure(const QString& prefix, const std::exception_ptr& failure)
{
    setError(prefix + QString::fromStdString(describeFailure(failure).description));
}

Settings& LibraryModel::defaults() const { return services_.defaults(); }

void LibraryModel::bumpLibraryRevision() { services_.setLibraryRevision(services_.libraryRevision() + 1); }

// ---- Loading

QCoro::Task<> LibraryModel::reload()
{
    QPointer<LibraryModel> self(this);
    const std::uint64_t generation = ++reloadGeneration_;
    const auto current = [&] { return self && reloadGeneration_ == generation; };
    setIsLoading(true);
    SqliteActivityRepository* repository = &services_.repository();
    const PersistenceController* persistence = &services_.persistence();
    const QString prefix = QStringLiteral("Échec du chargement : ");

    auto fetchingSummaries = offMainThread([repository] { return repository->fetchSummaries(); });
    auto summaries = co_await fetchingSummaries;
    if (!current())
        co_return;
    if (!summaries) {
        reportFailure(prefix, summaries.error);
        setIsLoading(false);
        co_return;
    }
    setAllActivities(std::move(*summaries.value));

    auto fetchingRaids = offMainThread([repository] { return repository->fetchRaids(); });
    auto raids = co_await fetchingRaids;
    if (!current())
        co_return;
    if (!raids) {
        reportFailure(prefix, raids.error);
        setIsLoading(false);
        co_return;
    }
    setRaids(std::move(*raids.value));

    auto fetchingFilters = offMainThread([persistence] { return SmartFilterStore(*persistence).fetchSmartFilters(); });
    auto filters = co_await fetchingFilters;
    if (!current())
        co_return;
    if (!filters)
        reportFailure(prefix, filters.error);
    else
        setSmartFilters(std::move(*filters.value));
    setIsLoading(false);
}

void LibraryModel::importFiles(std::vector<std::filesystem::path> files)
{
    services_.imports().prepareImport(std::move(files));
}

QCoro::Task<std::optional<Uuid>> LibraryModel::createRouteFrom(Uuid activityId)
{
    QPointer<LibraryModel> self(this);
    auto creating = services_.trackEdits().createRouteFromActivity(activityId);
    const std::optional<Uuid> route = co_await creating;
    if (!route || !self)
        co_return std::nullopt;
    co_await reload();
    co_return self ? route : std::nullopt;
}

QCoro::Task<> LibraryModel::scanWatchedFolder()
{
    auto scanning = services_.imports().autoScanWatchedFolder();
    co_await scanning;
}

bool LibraryModel::hasPendingImports() const { return !services_.pendingImports().empty(); }

QString LibraryModel::importError() const { return services_.importError(); }

void LibraryModel::dismissImportError()
{
    if (!services_.importError().isNull())
        services_.setImportError(QString());
}

QCoro::Task<> LibraryModel::reconcileCoursesIfNeeded()
{
    if (services_.defaults().value(PreferenceKeys::didReconcileCoursesV2))
        co_return;
    QPointer<LibraryModel> self(this);
    SqliteActivityRepository* repository = &services_.repository();
    auto reconciling = offMainThread([repository] { return repository->reconcileCourses(); });
    auto changed = co_await reconciling;
    if (!self)
        co_return;
    if (!changed) {
        reportFailure(QStringLiteral("Échec du reclassement des parcours : "), changed.error);
        co_return;
    }
    services_.defaults().set(PreferenceKeys::didReconcileCoursesV2, true);
    if (*changed.value > 0)
        co_await reload();
}

// ---- Search

std::string LibraryModel::foldForSearch(std::string_view text)
{
    return Text::lowercased(Text::foldDiacritics(text));
}

void LibraryModel::refreshFoldedTexts()
{
    // Fold only the texts that changed since the last snapshot, so that a
    // patch of one entry does not fold the whole library again.
    std::unordered_map<Uuid, FoldedTexts*> previous;
    previous.reserve(folded_.size());
    for (std::size_t i = 0; i < folded_.size(); ++i)
        previous.emplace(folded_[i].id, &folded_[i]);
    std::vector<FoldedTexts> next;
    next.reserve(allActivities_.size());
    for (const ActivitySummary& s : allActivities_) {
        auto old = previous.find(s.id);
        if (old != previous.end() && old->second->title == s.title && old->second->notes == s.notes &&
            old->second->tags == s.tags) {
            next.push_back(std::move(*old->second));
            previous.erase(old);
            continue;
        }
        FoldedTexts texts{s.id, s.title, s.notes, s.tags, {}, SmartFilterSubject::loweredTextOf(s), {}};
        texts.searchable = foldForSearch(s.title);
        texts.searchable += '\0';
        texts.searchable += foldForSearch(s.notes.value_or(""));
        texts.searchable += '\0';
        texts.loweredTags.reserve(s.tags.size());
        for (const std::string& tag : s.tags) {
            texts.searchable += foldForSearch(tag);
            texts.searchable += '\0';
            texts.loweredTags.push_back(Text::lowercased(tag));
        }
        next.push_back(std::move(texts));
    }
    folded_ = std::move(next);
    std::size_t total = 0;
    for (const FoldedTexts& texts : folded_)
        total += texts.searchable.size();
    searchBuffer_.clear();
    searchBuffer_.reserve(total);
    searchStarts_.clear();
    searchStarts_.reserve(folded_.size() + 1);
    for (const FoldedTexts& texts : folded_) {
        searchStarts_.push_back(searchBuffer_.size());
        searchBuffer_ += texts.searchable;
    }
    searchStarts_.push_back(searchBuffer_.size());
    yearsZone_.reset();
    sortedFor_.reset();
}

const std::vector<int>& LibraryModel::snapshotYears() const
{
    // The process reads its zone from TZ (or the system's once): the years
    // stay right until the snapshot or TZ changes.
    const char* tz = std::getenv("TZ");
    std::optional<std::string> zone = tz ? std::optional<std::string>(tz) : std::nullopt;
    if (yearsZone_ && *yearsZone_ == zone && years_.size() == allActivities_.size())
        return years_;
    const ZonedCalendar calendar = ZonedCalendar::current();
    years_.clear();
    years_.reserve(allActivities_.size());
    for (const ActivitySummary& s : allActivities_)
        years_.push_back(calendarYear(s, calendar));
    yearsZone_ = std::move(zone);
    return years_;
}

bool LibraryModel::matchesSearch(const ActivitySummary& summary, const std::string& needle)
{
    const auto found = [&](const std::string& haystack) { return haystack.find(needle) != std::string::npos; };
    if (found(foldForSearch(summary.title)) || found(foldForSearch(summary.notes.value_or(""))))
        return true;
    return std::any_of(summary.tags.begin(), summary.tags.end(),
                       [&](const std::string& tag) { return found(foldForSearch(tag)); });
}

bool LibraryModel::passes(const ActivitySummary& summary, const FoldedTexts* folded, const std::string& needle,
                                   const ZonedCalendar& calendar, const PreparedSmartFilter* activeFilter) const
{
    if (activeType_ && summary.activityType != *activeType_)
        return false;
    if (activeYear_ && calendarYear(summary, calendar) != *activeYear_)
        return false;
    if (activeSmartFilter_) {
        if (activeFilter && folded) {
            const int year = activeFilter->readsYear() ? calendarYear(summary, calendar) : 0;
            if (!activeFilter->matches({summary, year, folded->loweredText, folded->loweredTags}))
                return false;
        } else if (!activeSmartFilter_->matches(summary, calendar)) {
            return false;
        }
    }
    if (!filters_.matches(summary, calendar))
        return false;
    if (searchText_.isEmpty())
        return true;
    // A needle with a NUL byte could straddle two fields of the packed texts.
    if (folded && needle.find('\0') == std::string::npos) {
        const auto at = static_cast<std::size_t>(folded - folded_.data());
        const std::string_view searchable(searchBuffer_.data() + searchStarts_[at],
                                          searchStarts_[at + 1] - searchStarts_[at]);
        return searchable.find(needle) != std::string_view::npos;
    }
    return matchesSearch(summary, needle);
}

bool LibraryModel::passesFilters(const ActivitySummary& summary) const
{
    const std::string needle = searchText_.isEmpty() ? std::string() : foldForSearch(searchText_.toStdString());
    return passes(summary, nullptr, needle, ZonedCalendar::current());
}

// ---- Derived lists

ActivitySummaries LibraryModel::activities() const
{
    ActivitySummaries out;
    for (const ActivitySummary& s : allActivities_)
        if (!s.isCourse)
            out.push_back(s);
    return out;
}

ActivitySummaries LibraryModel::courses() const
{
    ActivitySummaries out;
    for (const ActivitySummary& s : allActivities_)
        if (s.isCourse)
            out.push_back(s);
    return out;
}

std::size_t LibraryModel::activityCount() const { return activityCount_; }

std::size_t LibraryModel::courseCount() const { return allActivities_.size() - activityCount(); }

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

std::vector<std::size_t> LibraryModel::filteredIndices() const
{
    const bool courses = scope_ == LibraryScope::courses;
    const std::string needle = searchText_.isEmpty() ? std::string() : foldForSearch(searchText_.toStdString());
    const ZonedCalendar calendar = ZonedCalendar::current();
    const std::optional<PreparedSmartFilter> activeFilter =
        activeSmartFilter_ ? std::optional<PreparedSmartFilter>(*activeSmartFilter_) : std::nullopt;
    const PreparedSmartFilter* prepared = activeFilter ? &*activeFilter : nullptr;
    // The entries are tested in snapshot order (one pass over memory), then
    // read out in the kept sorted order: the stable sort of the kept ones
    // without sorting them again.
    std::vector<char> passed(allActivities_.size(), 0);
    std::size_t count = 0;
    for (std::size_t i = 0; i < allActivities_.size(); ++i) {
        const ActivitySummary& s = allActivities_[i];
        if (s.isCourse == courses && passes(s, &folded_[i], needle, calendar, prepared)) {
            passed[i] = 1;
            ++count;
        }
    }
    std::vector<std::size_t> kept;
    kept.reserve(count);
    for (std::size_t i : sortedIndices())
        if (passed[i])
            kept.push_back(i);
    return kept;
}

const std::vector<std::size_t>& LibraryModel::sortedIndices() const
{
    if (sortedFor_ == sortOrder_ && sorted_.size() == allActivities_.size())
        return sorted_;
    // Sorted on the keys alone, packed beside their index: comparisons that
    // read whole summaries at random were what grew faster than the library.
    struct Keyed {
        double key;
        std::size_t index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(allActivities_.size());
    for (std::size_t i = 0; i < allActivities_.size(); ++i) {
        const ActivitySummary& s = allActivities_[i];
        double key = 0;
        switch (sortOrder_) {
        case ActivitySortOrder::dateDescending: key = -secondsSince1970(s.startDate); break;
        case ActivitySortOrder::dateAscending: key = secondsSince1970(s.startDate); break;
        case ActivitySortOrder::distance: key = -s.distance; break;
        case ActivitySortOrder::duration: key = -s.duration; break;
        case ActivitySortOrder::elevationGain: key = -s.elevationGain; break;
        }
        keyed.push_back({key, i});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    sorted_.clear();
    sorted_.reserve(keyed.size());
    for (const Keyed& k : keyed)
        sorted_.push_back(k.index);
    sortedFor_ = sortOrder_;
    return sorted_;
}

ActivitySummaries LibraryModel::filteredActivities() const
{
    ActivitySummaries out;
    for (std::size_t i : filteredIndices())
        out.push_back(allActivities_[i]);
    return out;
}

ActivitySummaries LibraryModel::sortActivities(ActivitySummaries list, ActivitySortOrder order)
{
    std::stable_sort(list.begin(), list.end(),
                     [order](const ActivitySummary& a, const ActivitySummary& b) { return goesBefore(a, b, order); });
    return list;
}

namespace {

std::vector<std::pair<ActivityType, int>> inDeclarationOrder(const std::map<ActivityType, int>& counts)
{
    // std::map walks the types in their declaration order.
    return {counts.begin(), counts.end()};
}

} // namespace

std::vector<std::pair<ActivityType, int>> LibraryModel::typeCounts(const ActivitySummaries& list)
{
    std::map<ActivityType, int> counts;
    for (const ActivitySummary& s : list)
        ++counts[s.activityType];
    return inDeclarationOrder(counts);
}

std::vector<std::pair<ActivityType, int>> LibraryModel::typeCounts(LibraryScope scope) const
{
    const bool courses = scope == LibraryScope::courses;
    std::map<ActivityType, int> counts;
    for (const ActivitySummary& s : allActivities_)
        if (s.isCourse == courses)
            ++counts[s.activityType];
    return inDeclarationOrder(counts);
}

std::map<int, std::vector<std::pair<ActivityType, int>>> LibraryModel::typeCountsByYear() const
{
    const std::vector<int>& yearOf = snapshotYears();
    std::map<int, std::map<ActivityType, int>> counts;
    for (std::size_t i = 0; i < allActivities_.size(); ++i)
        if (!allActivities_[i].isCourse)
            ++counts[yearOf[i]][allActivities_[i].activityType];
    std::map<int, std::vector<std::pair<ActivityType, int>>> out;
    for (const auto& [year, types] : counts)
        out.emplace(year, inDeclarationOrder(types));
    return out;
}

std::vector<std::pair<int, int>> LibraryModel::years() const
{
    const std::vector<int>& yearOf = snapshotYears();
    std::map<int, int, std::greater<>> counts;
    for (std::size_t i = 0; i < allActivities_.size(); ++i)
        if (!allActivities_[i].isCourse)
            ++counts[yearOf[i]];
    return {counts.begin(), counts.end()};
}

std::vector<std::pair<ActivitySource, int>> LibraryModel::sources() const
{
    std::map<std::string, std::pair<ActivitySource, int>> bySortKey;
    for (const ActivitySummary& s : allActivities_) {
        if (s.isCourse)
            continue;
        ActivitySource source = s.source();
        // Two names that differ only by case share a sort key but stay two sources.
        std::string key = source.sortKey() + '\x01' + source.id();
        auto [it, inserted] = bySortKey.try_emplace(std::move(key), std::move(source), 0);
        ++it->second.second;
    }
    std::vector<std::pair<ActivitySource, int>> out;
    out.reserve(bySortKey.size());
    for (auto& [key, entry] : bySortKey)
        out.push_back(std::move(entry));
    return out;
}

std::vector<std::pair<std::string, int>> LibraryModel::tags() const
{
    // UTF-8 bytes compare in code-point order.
    std::map<std::string, int> counts;
    for (const ActivitySummary& s : allActivities_)
        if (!s.isCourse)
            for (const std::string& tag : s.tags)
                ++counts[tag];
    return {counts.begin(), counts.end()};
}

} // namespace corvel
