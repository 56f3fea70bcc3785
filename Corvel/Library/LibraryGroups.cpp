// Raids and smart filters: the membership lives in the activities, so every
// change of it writes them and reloads; a raid's dates follow its stages.
#include "Corvel/Library/LibraryGroups.h"

#include <algorithm>
#include <map>

#include "Corvel/Library/LibraryEdits.h"
#include "Corvel/Library/LibraryModel.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ItemEdits.h"
#include "CorvelCore/Platform/DateFormatting.h"
#include "CorvelCore/Store/SmartFilterStore.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelRender/Publishing/BunnyStorageService.h"

namespace corvel {

// Reads raids and smart filters from the library snapshot and writes changes of them to the store.
// The questions (names, counts, dominant types) are answered straight from the snapshot on the
// calling thread. The writes copy what they need, run off the main thread, and touch the snapshot
// only once the store has accepted them: a change of members reloads it, while a change to one
// raid or filter patches its list. Since the object may be destroyed during an await, the
// coroutines hold a QPointer to themselves and stop when it is null.
LibraryGroups::LibraryGroups(LibraryModel& library)
    : library_(library)
{
}

// With `except` empty the comparison holds for each entry that has a raid, so no raid is left out.
// The set gives a raid once, however many of its entries are in `ids`.
std::set<Uuid> LibraryGroups::raidsOf(const IdSet& ids, const std::optional<Uuid>& except) const
{
    std::set<Uuid> out;
    for (const ActivitySummary& s : library_.snapshot().allActivities())
        if (s.raidId && ids.contains(s.id) && s.raidId != except)
            out.insert(*s.raidId);
    return out;
}

QString LibraryGroups::suggestedRaidName(const IdSet& ids) const
{
    std::optional<Date> earliest, latest;
    // Only start dates count here, so an activity that begins on 30 June and ends on 2 July still
    // belongs to June. Identifiers that the snapshot does not hold are passed over.
    for (const ActivitySummary& s : library_.snapshot().allActivities())
        if (ids.contains(s.id)) {
            if (!earliest || s.startDate < *earliest)
                earliest = s.startDate;
            if (!latest || s.startDate > *latest)
                latest = s.startDate;
        }
    // Nothing matched, because `ids` is empty or unknown to the snapshot. Past this point both
    // dates are set, as they are first filled by the same entry.
    if (!earliest)
        return QStringLiteral("Nouveau raid");
    // Activities over several months name the first and the last: "Raid juin 2024 – février 2025".
    const std::string first = DateFormatting::formatPattern(*earliest, "LLLL yyyy");
    const std::string last = DateFormatting::formatPattern(*latest, "LLLL yyyy");
    if (first == last)
        return QStringLiteral("Raid ") + QString::fromStdString(first);
    // The year is dropped from the first month only when both ends share it: starts on 3 June and
    // 20 August 2024 give "Raid juin – août 2024".
    const bool sameYear = DateFormatting::formatPattern(*earliest, "yyyy") == DateFormatting::formatPattern(*latest, "yyyy");
    return QStringLiteral("Raid ")
           + QString::fromStdString(sameYear ? DateFormatting::formatPattern(*earliest, "LLLL") : first)
           + QStringLiteral(" – ") + QString::fromStdString(last);
}

// Works in four steps whose order matters: store the raid, point its members at it, reload the
// snapshot, then compute the spans of the new raid and of those that lost stages. The identifier
// is made here, so it is known before the store is written.
QCoro::Task<std::optional<Uuid>> LibraryGroups::createRaid(QString name, IdSet ids)
{
    QPointer<LibraryGroups> self(this);
    const QString prefix = QStringLiteral("Échec de la création du raid : ");
    Raid raid;
    raid.id = Uuid::random();
    raid.name = name.toStdString();
    raid.createdAt = now();
    raid.updatedAt = raid.createdAt;
    SqliteActivityRepository* repository = &library_.services().repository();
    // The lambda holds the repository pointer and a copy of the raid rather than `this`, so the
    // worker does not depend on this object staying alive.
    auto creating = offMainThread([repository, raid] { repository->createRaid(raid); });
    auto created = co_await creating;
    // `library_` is reached through this object, so after an await it may be used only while
    // `self` is still set.
    if (!self)
        co_return std::nullopt;
    if (!created) {
        library_.reportFailure(prefix, created.error);
        co_return std::nullopt;
    }
    const std::vector<Uuid> members(ids.begin(), ids.end());
    const Uuid raidId = raid.id;
    // A raid whose members could not be written would stay behind empty: it
    // is removed again (best effort; the failure reported is the first one).
    auto linking = offMainThread([repository, members, raidId] {
        try {
            repository->updateRaidId(members, raidId);
        } catch (...) {
            try {
                repository->deleteRaid(raidId);
            } catch (...) {
            }
            // Rethrown so that the first failure reaches `linked.error`; swallowing it would make
            // the creation look successful although the raid is gone.
            throw;
        }
    });
    auto linked = co_await linking;
    if (!self)
        co_return std::nullopt;
    if (!linked) {
        library_.reportFailure(prefix, linked.error);
        co_return std::nullopt;
    }
    // The stages' former raids lose them.
    const std::set<Uuid> left = raidsOf(ids, raidId);
    // `left` has to be collected before this reload: the old snapshot still shows which raid each
    // entry came from, whereas the new one shows them under `raidId`.
    co_await library_.snapshot().reload();
    if (!self)
        co_return std::nullopt;
    // Comes after the reload because the refresh looks up both the raid and its stages in the
    // snapshot; before it, the new raid would not be found and would get no dates.
    co_await refreshRaidDates(raidId);
    for (const Uuid& old : left) {
        if (!self)
            co_return std::nullopt;
        co_await refreshRaidDates(old);
    }
    co_return raidId;
}

QCoro::Task<> LibraryGroups::addToRaid(Uuid raidId, IdSet ids)
{
    // Through the item edits, as a raid screen's own: the raids' spans follow in the store and
    // every list and raid screen reads them again at the next revision.
    auto adding = library_.services().itemEdits().addToRaid(raidId, std::vector<Uuid>(ids.begin(), ids.end()));
    co_await landMembership(std::move(adding));
}

QCoro::Task<> LibraryGroups::removeFromRaid(IdSet ids)
{
    auto removing = library_.services().itemEdits().removeFromRaid(std::vector<Uuid>(ids.begin(), ids.end()));
    co_await landMembership(std::move(removing));
}

// Takes the edit as a task, so adding and removing share one ending. A set failure holds the
// message to show, and the snapshot is then left as it was.
QCoro::Task<> LibraryGroups::landMembership(QCoro::Task<ItemEdits::Failure> change)
{
    QPointer<LibraryGroups> self(this);
    const ItemEdits::Failure failure = co_await change;
    if (!self)
        co_return;
    if (failure) {
        library_.setError(*failure);
        co_return;
    }
    co_await library_.snapshot().reload();
}

// Rebuilds a raid's span from the snapshot's entries, so the snapshot must already show the
// current members. A raid it does not list is left alone.
QCoro::Task<> LibraryGroups::refreshRaidDates(Uuid raidId)
{
    const RaidList& raids = library_.snapshot().raids();
    auto found = std::find_if(raids.begin(), raids.end(), [&](const Raid& r) { return r.id == raidId; });
    if (found == raids.end())
        co_return;
    Raid copy = *found;
    // Starting from no dates lets the span shrink when a stage has left, and leaves a raid without
    // stages undated. Stages of 3–4 June and 6–9 June give 3 June to 9 June.
    copy.startDate.reset();
    copy.endDate.reset();
    for (const ActivitySummary& s : library_.snapshot().allActivities()) {
        if (s.raidId != raidId)
            continue;
        if (!copy.startDate || s.startDate < *copy.startDate)
            copy.startDate = s.startDate;
        if (!copy.endDate || s.endDate > *copy.endDate)
            copy.endDate = s.endDate;
    }
    copy.updatedAt = now();
    QPointer<LibraryGroups> self(this);
    SqliteActivityRepository* repository = &library_.services().repository();
    auto writing = offMainThread([repository, copy] { repository->updateRaid(copy); });
    auto written = co_await writing;
    if (!self || !written)
        co_return;
    // The list is read again because it may have been replaced during the write, which would leave
    // `raids` and `found` dangling. If the raid has gone meanwhile, it is not put back.
    RaidList next = library_.snapshot().raids();
    auto again = std::find_if(next.begin(), next.end(), [&](const Raid& r) { return r.id == raidId; });
    if (again != next.end()) {
        *again = copy;
        library_.snapshot().setRaids(std::move(next));
    }
}

// Writes the raid as the caller gives it, dates included, apart from `updatedAt`, which is set
// here. The snapshot takes the new values only if it still lists the raid.
QCoro::Task<> LibraryGroups::saveRaid(Raid raid)
{
    QPointer<LibraryGroups> self(this);
    raid.updatedAt = now();
    SqliteActivityRepository* repository = &library_.services().repository();
    auto writing = offMainThread([repository, raid] { repository->updateRaid(raid); });
    auto written = co_await writing;
    if (!self)
        co_return;
    if (!written) {
        library_.reportFailure(QStringLiteral("Échec de l'enregistrement du raid : "), written.error);
        co_return;
    }
    RaidList next = library_.snapshot().raids();
    auto found = std::find_if(next.begin(), next.end(), [&](const Raid& r) { return r.id == raid.id; });
    if (found != next.end()) {
        *found = raid;
        library_.snapshot().setRaids(std::move(next));
    }
}

QCoro::Task<> LibraryGroups::renameRaid(Uuid raidId, QString name)
{
    const RaidList& raids = library_.snapshot().raids();
    auto found = std::find_if(raids.begin(), raids.end(), [&](const Raid& r) { return r.id == raidId; });
    if (found == raids.end())
        co_return;
    // The copy keeps the dates and other fields as the snapshot has them, so only the name and the
    // time of change differ in what is written.
    Raid copy = *found;
    copy.name = name.toStdString();
    copy.updatedAt = now();
    QPointer<LibraryGroups> self(this);
    SqliteActivityRepository* repository = &library_.services().repository();
    auto writing = offMainThread([repository, copy] { repository->updateRaid(copy); });
    auto written = co_await writing;
    if (!self)
        co_return;
    if (!written) {
        library_.reportFailure(QStringLiteral("Échec du renommage du raid : "), written.error);
        co_return;
    }
    RaidList next = library_.snapshot().raids();
    auto again = std::find_if(next.begin(), next.end(), [&](const Raid& r) { return r.id == raidId; });
    if (again != next.end()) {
        *again = copy;
        library_.snapshot().setRaids(std::move(next));
    }
    // The raid's screens read it from the store again.
    library_.services().setLibraryRevision(library_.services().libraryRevision() + 1);
}

// Goes from finding what is online, to settling it, to deleting the raid, to listing what stayed
// online. The activities themselves are not deleted here.
QCoro::Task<> LibraryGroups::deleteRaid(Uuid raidId)
{
    QPointer<LibraryGroups> self(this);
    SqliteActivityRepository* repository = &library_.services().repository();
    // Its site and film online are taken down first, or stay listed with their address.
    std::string name;
    // The name is copied before the work moves to the worker, so that the snapshot is read on this
    // thread only. It labels the publications that may stay online.
    for (const Raid& raid : library_.snapshot().raids())
        if (raid.id == raidId)
            name = raid.name;
    auto finding = offMainThread([repository, raidId, name] {
        std::vector<LibraryEdits::PublishedPart> parts;
        // A missing address and an empty one both mean that nothing is online, so neither adds a
        // part.
        if (auto site = repository->fetchRaidWebPublishedURL(raidId); site && !site->empty())
            parts.push_back({raidId, {std::move(*site), name, std::string(BunnyStorageService::raidPrefix)}, {}});
        if (auto film = repository->fetchRaidFilmPublishedURL(raidId); film && !film->empty())
            parts.push_back({raidId, {std::move(*film), name, std::string(BunnyStorageService::filmPrefix)}, {}});
        return parts;
    });
    auto found = co_await finding;
    if (!self)
        co_return;
    auto settling = library_.edits().settlePublished(found ? std::move(*found.value)
                                                           : std::vector<LibraryEdits::PublishedPart>{});
    const std::optional<std::vector<LibraryEdits::PublishedPart>> online = co_await settling;
    // No value means the items are to be kept, so the raid stays in the store untouched. An empty
    // list is different: nothing is left online and the deletion goes on.
    if (!online || !self)
        co_return;
    auto deleting = offMainThread([repository, raidId] { repository->deleteRaid(raidId); });
    auto deleted = co_await deleting;
    if (!self)
        co_return;
    if (!deleted) {
        library_.reportFailure(QStringLiteral("Échec de la suppression du raid : "), deleted.error);
        co_return;
    }
    // Noted only after the deletion succeeded; a raid that is still there keeps its own addresses
    // and needs no entry in the list.
    std::vector<PublicationLeft> left;
    for (const LibraryEdits::PublishedPart& part : *online)
        left.push_back(part.online);
    notePublicationsLeft(library_.services().defaults(), left);
    co_await library_.snapshot().reload();
}

std::vector<std::pair<Raid, int>> LibraryGroups::raidsWithCounts() const
{
    std::unordered_map<Uuid, int> counts;
    for (const ActivitySummary& s : library_.snapshot().allActivities())
        if (!s.isCourse && s.raidId)
            ++counts[*s.raidId];
    std::vector<std::pair<Raid, int>> out;
    out.reserve(library_.snapshot().raids().size());
    for (const Raid& r : library_.snapshot().raids()) {
        auto it = counts.find(r.id);
        out.emplace_back(r, it == counts.end() ? 0 : it->second);
    }
    // Raids starting in May 2024, on no date and in January 2025 come out as January 2025, May
    // 2024, undated. The stable sort keeps the snapshot's order among equal dates and among
    // undated raids.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        // No start date counts as the earliest possible one.
        if (!a.first.startDate || !b.first.startDate)
            return a.first.startDate.has_value() && !b.first.startDate.has_value();
        return *a.first.startDate > *b.first.startDate;
    });
    return out;
}

namespace {

// Only a strictly higher count replaces the best so far, which is what makes the first type win a
// tie. Empty counts give no type.
std::optional<ActivityType> dominantType(const std::map<ActivityType, int>& counts)
{
    // std::map walks the types in declaration order, so a tie goes to the
    // type declared first.
    std::optional<ActivityType> best;
    int bestCount = 0;
    for (const auto& [type, count] : counts)
        if (count > bestCount) {
            best = type;
            bestCount = count;
        }
    return best;
}

} // namespace

// Routes are counted here too, unlike in `raidsWithCounts`. A raid without entries has no type.
std::optional<ActivityType> LibraryGroups::raidActivityType(const Uuid& raidId) const
{
    std::map<ActivityType, int> counts;
    for (const ActivitySummary& s : library_.snapshot().allActivities())
        if (s.raidId == raidId)
            ++counts[s.activityType];
    return dominantType(counts);
}

// Counts raids, not activities: a raid with three entries of one type and one of another adds one
// to the first type alone. Raids without entries add nothing.
std::vector<std::pair<ActivityType, int>> LibraryGroups::raidTypeCounts() const
{
    // One walk of the library for every raid at once.
    std::unordered_map<Uuid, std::map<ActivityType, int>> perRaid;
    for (const ActivitySummary& s : library_.snapshot().allActivities())
        if (s.raidId)
            ++perRaid[*s.raidId][s.activityType];
    std::map<ActivityType, int> raidsPerType;
    for (const Raid& r : library_.snapshot().raids())
        if (auto it = perRaid.find(r.id); it != perRaid.end())
            if (auto type = dominantType(it->second))
                ++raidsPerType[*type];
    // std::map walks the types in their declaration order.
    return {raidsPerType.begin(), raidsPerType.end()};
}

QCoro::Task<bool> LibraryGroups::saveSmartFilter(SmartFilter filter)
{
    QPointer<LibraryGroups> self(this);
    filter.updatedAt = now();
    const SmartFilterList& known = library_.snapshot().smartFilters();
    // Decided before the await, while `known` still refers to the current list; the worker then
    // gets only the resulting flag.
    const bool exists =
        std::any_of(known.begin(), known.end(), [&](const SmartFilter& f) { return f.id == filter.id; });
    const PersistenceController* persistence = &library_.services().persistence();
    auto saving = offMainThread([persistence, filter, exists] {
        SmartFilterStore store(*persistence);
        if (exists)
            store.updateSmartFilter(filter);
        else
            store.createSmartFilter(filter);
    });
    auto saved = co_await saving;
    if (!self)
        co_return false;
    if (!saved) {
        library_.reportFailure(QStringLiteral("Échec de l'enregistrement du filtre : "), saved.error);
        co_return false;
    }
    SmartFilterList next = library_.snapshot().smartFilters();
    auto found = std::find_if(next.begin(), next.end(), [&](const SmartFilter& f) { return f.id == filter.id; });
    if (found != next.end())
        *found = filter;
    else
        next.push_back(filter);
    library_.snapshot().setSmartFilters(std::move(next));
    // The choices hold a filter of their own, so an edit to the active one is handed over as well;
    // otherwise the list would go on filtering by the old rules.
    LibraryChoices& choices = library_.choices();
    if (choices.activeSmartFilter() && choices.activeSmartFilter()->id == filter.id)
        choices.setActiveSmartFilter(filter);
    co_return true;
}

QCoro::Task<> LibraryGroups::deleteSmartFilter(Uuid id)
{
    QPointer<LibraryGroups> self(this);
    const PersistenceController* persistence = &library_.services().persistence();
    auto deleting = offMainThread([persistence, id] { SmartFilterStore(*persistence).deleteSmartFilter(id); });
    auto deleted = co_await deleting;
    if (!self)
        co_return;
    if (!deleted) {
        library_.reportFailure(QStringLiteral("Échec de la suppression du filtre : "), deleted.error);
        co_return;
    }
    SmartFilterList next = library_.snapshot().smartFilters();
    std::erase_if(next, [&](const SmartFilter& f) { return f.id == id; });
    library_.snapshot().setSmartFilters(std::move(next));
}

// `countMatches` gives one count per filter passed, so a single filter's count is at the front.
int LibraryGroups::smartFilterCount(const SmartFilter& filter) const
{
    return library_.snapshot().countMatches({PreparedSmartFilter(filter)}).front();
}

std::vector<int> LibraryGroups::smartFilterCounts() const
{
    std::vector<PreparedSmartFilter> prepared;
    prepared.reserve(library_.snapshot().smartFilters().size());
    for (const SmartFilter& f : library_.snapshot().smartFilters())
        prepared.emplace_back(f);
    return library_.snapshot().countMatches(prepared);
}

} // namespace corvel
