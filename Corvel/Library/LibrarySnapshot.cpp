// Loading, the derived lists and the indexes a keystroke reads.
#include "Corvel/Library/LibrarySnapshot.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string_view>
#include <unordered_map>

#include "Corvel/Library/LibraryModel.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ItemEdits.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Text.h"
#include "CorvelCore/Platform/ZonedCalendar.h"
#include "CorvelCore/Store/SmartFilterStore.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

// Holds the library lists read from the store and keeps the search, year and sort indexes in step
// with them. Reloads and item edits both go through setAllActivities, which rebuilds the folded
// texts and marks the years and the sort order stale before it notifies. Those two are then worked
// out again by the next call that reads them. The folded texts, the starts and the years run
// parallel to allActivities_, so one index serves them all. Store reads leave the main thread, and
// their results are applied here only after a check that they are still wanted.
LibrarySnapshot::LibrarySnapshot(LibraryModel& library)
    : library_(library)
{
    AppServices& services = library_.services();
    // The library changed under the hub: reload. Reloads are independent
    // tasks; only the newest applies.
    connect(&services, &AppServices::importedCountChanged, this, [this] { reload(); });
    connect(&services, &AppServices::libraryRevisionChanged, this, [this] { reload(); });
    // Field edits and deletions run on the hub's one queue of library writes, in
    // the order they were asked; an edit made anywhere patches this snapshot.
    connect(&services.itemEdits(), &ItemEdits::edited, this, &LibrarySnapshot::followEdit);
}

LibrarySnapshot::~LibrarySnapshot() = default;

// ---- Fields

void LibrarySnapshot::setAllActivities(ActivitySummaries value)
{
    // An equal list stops here: the indexes stay valid, no signal goes out and textsGeneration_
    // does not move.
    if (setIfChanged(allActivities_, std::move(value))) {
        refreshFoldedTexts();
        // The list's header asks for it on every keystroke.
        activityCount_ = static_cast<std::size_t>(std::count_if(
            allActivities_.begin(), allActivities_.end(), [](const ActivitySummary& s) { return !s.isCourse; }));
        // Emitted last, so that a listener reading the count, the folded texts or the sorted order
        // from its slot finds them already matching the new list.
        emit allActivitiesChanged();
    }
}

void LibrarySnapshot::setRaids(RaidList value)
{
    setIfChanged(raids_, std::move(value), this, &LibrarySnapshot::raidsChanged);
}

void LibrarySnapshot::setSmartFilters(SmartFilterList value)
{
    setIfChanged(smartFilters_, std::move(value), this, &LibrarySnapshot::smartFiltersChanged);
}

void LibrarySnapshot::setIsLoading(bool value)
{
    setIfChanged(isLoading_, std::move(value), this, &LibrarySnapshot::isLoadingChanged);
}

// ---- Loading

QCoro::Task<> LibrarySnapshot::reload()
{
    QPointer<LibrarySnapshot> self(this);
    const std::uint64_t generation = ++reloadGeneration_;
    // The pointer is tested first because the generation is a member: once the snapshot is
    // destroyed it must not be read. This has to be asked again after every co_await, since both
    // the object and the number can change while the coroutine is suspended.
    const auto current = [&] { return self && reloadGeneration_ == generation; };
    setIsLoading(true);
    // Both pointers are taken before the first suspension, so the lambdas run off the main thread
    // never go through this object.
    SqliteActivityRepository* repository = &library_.services().repository();
    const PersistenceController* persistence = &library_.services().persistence();
    const QString prefix = QStringLiteral("Échec du chargement : ");

    auto fetchingSummaries = offMainThread([repository] { return repository->fetchSummaries(); });
    auto summaries = co_await fetchingSummaries;
    // A superseded reload leaves isLoading_ alone: the newer one has set it and will clear it.
    // Clearing it here would announce the end of loading too early.
    if (!current())
        co_return;
    if (!summaries) {
        library_.reportFailure(prefix, summaries.error);
        setIsLoading(false);
        co_return;
    }
    // Applied before the raids are fetched, so a failure further on keeps the new activities
    // beside the old raids and filters.
    setAllActivities(std::move(*summaries.value));

    auto fetchingRaids = offMainThread([repository] { return repository->fetchRaids(); });
    auto raids = co_await fetchingRaids;
    if (!current())
        co_return;
    if (!raids) {
        library_.reportFailure(prefix, raids.error);
        setIsLoading(false);
        co_return;
    }
    setRaids(std::move(*raids.value));

    auto fetchingFilters = offMainThread([persistence] { return SmartFilterStore(*persistence).fetchSmartFilters(); });
    auto filters = co_await fetchingFilters;
    if (!current())
        co_return;
    // The last of the three reads: a failure is reported and the previous filters stay, then
    // loading ends either way.
    if (!filters)
        library_.reportFailure(prefix, filters.error);
    else
        setSmartFilters(std::move(*filters.value));
    setIsLoading(false);
}

// The preference is written only after a success, so a failed pass is tried again at the next
// call. The store is read again only when at least one entry was reclassified.
QCoro::Task<> LibrarySnapshot::reconcileCoursesIfNeeded()
{
    if (library_.services().defaults().value(PreferenceKeys::didReconcileCoursesV2))
        co_return;
    QPointer<LibrarySnapshot> self(this);
    SqliteActivityRepository* repository = &library_.services().repository();
    auto reconciling = offMainThread([repository] { return repository->reconcileCourses(); });
    auto changed = co_await reconciling;
    // Only the object's survival matters here, not the reload generation: the pass has changed the
    // store whatever reloads ran meanwhile.
    if (!self)
        co_return;
    if (!changed) {
        library_.reportFailure(QStringLiteral("Échec du reclassement des parcours : "), changed.error);
        co_return;
    }
    library_.services().defaults().set(PreferenceKeys::didReconcileCoursesV2, true);
    if (*changed.value > 0)
        co_await reload();
}

// Patches a copy of the list and hands it to setAllActivities, so that the comparison there still
// sees the old values and the indexes follow. An id absent from the snapshot patches nothing, but
// can still restart a reload in flight.
void LibrarySnapshot::followEdit(const Uuid& id, const SummaryPatch& patch, bool bumpsRevision)
{
    auto entry = std::find_if(allActivities_.begin(), allActivities_.end(),
                              [&](const ActivitySummary& s) { return s.id == id; });
    if (entry != allActivities_.end()) {
        ActivitySummaries next = allActivities_;
        next[static_cast<std::size_t>(entry - allActivities_.begin())] = patch(*entry);
        setAllActivities(std::move(next));
    }
    // A reload in flight may have read the store before this write; a newer
    // one supersedes it so that it never lands over the patch. The revision
    // bump that follows starts one by itself.
    if (!bumpsRevision && isLoading())
        reload();
}

// ---- Search

std::string LibrarySnapshot::foldForSearch(std::string_view text)
{
    // A needle must be folded the same way before it is compared with the packed texts. The
    // lower-cased texts of the smart filters keep their accents: "Été" gives "ete" here but "été"
    // there.
    return Text::lowercased(Text::foldDiacritics(text));
}

// Must run after allActivities_ has its new value and before anyone reads an index. It rebuilds
// the entries in list order, then packs their searchable texts into one block.
void LibrarySnapshot::refreshFoldedTexts()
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
        // Only the id and these three texts decide whether an entry is reused: a new date or
        // distance keeps the old folding.
        if (old != previous.end() && old->second->title == s.title && old->second->notes == s.notes &&
            old->second->tags == s.tags) {
            next.push_back(std::move(*old->second));
            // The entry has just been moved from. Erasing it makes a second summary with the same
            // id fold its own texts instead of taking emptied ones.
            previous.erase(old);
            continue;
        }
        FoldedTexts texts{s.id, s.title, s.notes, s.tags, {}, SmartFilterSubject::loweredTextOf(s), {}};
        texts.searchable = foldForSearch(s.title);
        // Appended as a character, since a "\0" literal would be read as an empty C string and add
        // nothing. The title "Été" without notes and with the tag "Alpes" gives "ete", NUL, NUL,
        // "alpes", NUL: 11 bytes.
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
    // One start more than there are entries, so the last one has an end too. Two entries of 11 and
    // 8 bytes give the starts 0, 11 and 19.
    searchStarts_.push_back(searchBuffer_.size());
    ++textsGeneration_;
    // Both caches are dropped explicitly because their size checks cannot tell a new list of the
    // same length from the old one.
    yearsZone_.reset();
    sortedFor_.reset();
}

const std::vector<int>& LibrarySnapshot::snapshotYears() const
{
    // The process reads its zone from TZ (or the system's once): the years
    // stay right until the snapshot or TZ changes.
    const char* tz = std::getenv("TZ");
    // An unset TZ is kept apart from an empty one. The outer optional of yearsZone_ says whether
    // years_ is valid at all, the inner one whether TZ was set.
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

// ---- Derived lists

ActivitySummaries LibrarySnapshot::activities() const
{
    ActivitySummaries out;
    for (const ActivitySummary& s : allActivities_)
        if (!s.isCourse)
            out.push_back(s);
    return out;
}

ActivitySummaries LibrarySnapshot::courses() const
{
    ActivitySummaries out;
    for (const ActivitySummary& s : allActivities_)
        if (s.isCourse)
            out.push_back(s);
    return out;
}

std::size_t LibrarySnapshot::activityCount() const { return activityCount_; }

std::size_t LibrarySnapshot::courseCount() const { return allActivities_.size() - activityCount(); }

// There is one cached order: asking for another overwrites the vector that an earlier returned
// reference points to.
const std::vector<std::size_t>& LibrarySnapshot::sortedIndices(ActivitySortOrder order) const
{
    if (sortedFor_ == order && sorted_.size() == allActivities_.size())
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
        switch (order) {
        // Descending orders negate the key so that one ascending sort serves them all. Distances
        // 5, 12 and 5 become -5, -12 and -5, which gives the indices 1, 0, 2; the stable sort
        // keeps the two equal ones in snapshot order.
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
    sortedFor_ = order;
    return sorted_;
}

namespace {

std::vector<std::pair<ActivityType, int>> inDeclarationOrder(const std::map<ActivityType, int>& counts)
{
    // std::map walks the types in their declaration order.
    return {counts.begin(), counts.end()};
}

} // namespace

std::vector<std::pair<ActivityType, int>> LibrarySnapshot::typeCounts(const ActivitySummaries& list)
{
    std::map<ActivityType, int> counts;
    for (const ActivitySummary& s : list)
        ++counts[s.activityType];
    return inDeclarationOrder(counts);
}

std::vector<std::pair<ActivityType, int>> LibrarySnapshot::typeCounts(LibraryScope scope) const
{
    const bool courses = scope == LibraryScope::courses;
    std::map<ActivityType, int> counts;
    for (const ActivitySummary& s : allActivities_)
        if (s.isCourse == courses)
            ++counts[s.activityType];
    return inDeclarationOrder(counts);
}

// Years come out ascending here, whereas years() lists the newest first. A year that holds only
// routes gets no entry.
std::map<int, std::vector<std::pair<ActivityType, int>>> LibrarySnapshot::typeCountsByYear() const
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

std::vector<std::pair<int, int>> LibrarySnapshot::years() const
{
    const std::vector<int>& yearOf = snapshotYears();
    // std::greater turns the map's order round, so copying it out already gives the newest year
    // first.
    std::map<int, int, std::greater<>> counts;
    for (std::size_t i = 0; i < allActivities_.size(); ++i)
        if (!allActivities_[i].isCourse)
            ++counts[yearOf[i]];
    return {counts.begin(), counts.end()};
}

std::vector<std::pair<ActivitySource, int>> LibrarySnapshot::sources() const
{
    std::map<std::string, std::pair<ActivitySource, int>> bySortKey;
    for (const ActivitySummary& s : allActivities_) {
        if (s.isCourse)
            continue;
        ActivitySource source = s.source();
        // Two names that differ only by case share a sort key but stay two sources.
        std::string key = source.sortKey() + '\x01' + source.id();
        // The key is built before the source is moved. try_emplace leaves the source alone when
        // the key exists, and a new entry starts at 0 because the next line counts this activity.
        auto [it, inserted] = bySortKey.try_emplace(std::move(key), std::move(source), 0);
        ++it->second.second;
    }
    std::vector<std::pair<ActivitySource, int>> out;
    out.reserve(bySortKey.size());
    for (auto& [key, entry] : bySortKey)
        out.push_back(std::move(entry));
    return out;
}

std::vector<std::pair<std::string, int>> LibrarySnapshot::tags() const
{
    // UTF-8 bytes compare in code-point order.
    std::map<std::string, int> counts;
    for (const ActivitySummary& s : allActivities_)
        if (!s.isCourse)
            for (const std::string& tag : s.tags)
                ++counts[tag];
    return {counts.begin(), counts.end()};
}

// The result runs parallel to `filters`: counts[i] belongs to filters[i], and stays 0 when nothing
// matches.
std::vector<int> LibrarySnapshot::countMatches(const std::vector<PreparedSmartFilter>& filters) const
{
    // Each activity's year and lower-cased texts are read once for every
    // filter; the texts were lowered when the snapshot came in.
    std::vector<int> counts(filters.size(), 0);
    const bool readsYear =
        std::any_of(filters.begin(), filters.end(), [](const PreparedSmartFilter& f) { return f.readsYear(); });
    // The years are worked out only if some filter reads them; otherwise each subject carries 0,
    // which no filter looks at.
    const std::vector<int>* yearOf = readsYear ? &snapshotYears() : nullptr;
    for (std::size_t a = 0; a < allActivities_.size(); ++a) {
        const ActivitySummary& s = allActivities_[a];
        if (s.isCourse)
            continue;
        const FoldedTexts& texts = folded_[a];
        const SmartFilterSubject subject{s, yearOf ? (*yearOf)[a] : 0, texts.loweredText, texts.loweredTags};
        for (std::size_t i = 0; i < filters.size(); ++i)
            if (filters[i].matches(subject))
                ++counts[i];
    }
    return counts;
}

} // namespace corvel
