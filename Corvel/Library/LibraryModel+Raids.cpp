// Raids and smart filters: the membership lives in the activities, so every
// change of it writes them and reloads; a raid's dates follow its stages.
#include "Corvel/Library/LibraryModel.h"

#include <algorithm>
#include <map>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ItemEdits.h"
#include "CorvelCore/Platform/DateFormatting.h"
#include "CorvelCore/Store/SmartFilterStore.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

// Works from the snapshot and not from the store, so a caller that is about to change memberships
// has to ask first: deleteActivities does so before the trashing and createRaid before its reload.
// Identifiers absent from the snapshot add nothing. With `except` none, the comparison holds for
// any entry that has a raid, so nothing is left out.
std::set<Uuid> LibraryModel::raidsOf(const IdSet& ids, const std::optional<Uuid>& except) const
{
    std::set<Uuid> out;
    for (const ActivitySummary& s : allActivities_)
        if (s.raidId && ids.contains(s.id) && s.raidId != except)
            out.insert(*s.raidId);
    return out;
}

// The earliest start among the chosen entries gives the month: stages starting on 2 July and 30
// June 2024 are named after June 2024. The plain fallback serves an empty choice or identifiers
// that the snapshot lacks.
QString LibraryModel::suggestedRaidName(const IdSet& ids) const
{
    std::optional<Date> earliest;
    for (const ActivitySummary& s : allActivities_)
        if (ids.contains(s.id) && (!earliest || s.startDate < *earliest))
            earliest = s.startDate;
    if (!earliest)
        return QStringLiteral("Nouveau raid");
    return QStringLiteral("Raid ") + QString::fromStdString(DateFormatting::formatPattern(*earliest, "LLLL yyyy"));
}

// Four steps whose order matters: the raid's row is written, the members are pointed at it, the
// snapshot is reloaded, then the spans are worked out from that snapshot. A failure in either of
// the first two ends in the list's error and no identifier.
QCoro::Task<std::optional<Uuid>> LibraryModel::createRaid(QString name, IdSet ids)
{
    // The model may be destroyed while a store call runs, so each resumption tests this pointer
    // before it touches a member.
    QPointer<LibraryModel> self(this);
    const QString prefix = QStringLiteral("Échec de la création du raid : ");
    Raid raid;
    raid.id = Uuid::random();
    raid.name = name.toStdString();
    raid.createdAt = now();
    raid.updatedAt = raid.createdAt;
    SqliteActivityRepository* repository = &services_.repository();
    // The raid is captured by value and the repository by pointer, so the worker thread reads
    // nothing of this model.
    auto creating = offMainThread([repository, raid] { repository->createRaid(raid); });
    auto created = co_await creating;
    if (!self)
        co_return std::nullopt;
    if (!created) {
        reportFailure(prefix, created.error);
        co_return std::nullopt;
    }
    const std::vector<Uuid> members(ids.begin(), ids.end());
    const Uuid raidId = raid.id;
    // A raid whose members could not be written would stay behind empty: it
    // is removed again (best effort; the failure reported is the first one).
    auto linking = offMainThread([repository, members, raidId] {
        // Runs within the same background job as the linking, so the cleanup happens even if the
        // model is gone by then.
        try {
            repository->updateRaidId(members, raidId);
        } catch (...) {
            try {
                repository->deleteRaid(raidId);
            } catch (...) {
            }
            // The inner handler has ended here, so this rethrows the linking failure and not one
            // from the removal; it arrives as `linked.error`.
            throw;
        }
    });
    auto linked = co_await linking;
    if (!self)
        co_return std::nullopt;
    if (!linked) {
        reportFailure(prefix, linked.error);
        co_return std::nullopt;
    }
    // The stages' former raids lose them.
    const std::set<Uuid> left = raidsOf(ids, raidId);
    // refreshRaidDates looks the raid up in `raids_` and its stages in `allActivities_`, so the
    // new raid has to be in the snapshot first; otherwise it would return without writing a span.
    // `left` is collected before this, while the entries still name their former raids.
    co_await reload();
    if (!self)
        co_return std::nullopt;
    co_await refreshRaidDates(raidId);
    // The test at the head of the loop covers the await before it, be it the new raid's refresh or
    // the previous turn's. After the last one nothing of the model is read, so no further test is
    // needed.
    for (const Uuid& old : left) {
        if (!self)
            co_return std::nullopt;
        co_await refreshRaidDates(old);
    }
    co_return raidId;
}

QCoro::Task<> LibraryModel::addToRaid(Uuid raidId, IdSet ids)
{
    // Through the item edits, as a raid screen's own: the raids' spans follow in the store and
    // every list and raid screen reads them again at the next revision.
    QPointer<LibraryModel> self(this);
    auto adding = services_.itemEdits().addToRaid(raidId, std::vector<Uuid>(ids.begin(), ids.end()));
    const ItemEdits::Failure failure = co_await adding;
    if (!self)
        co_return;
    if (failure) {
        // The item edits' failure is already a full sentence, so it goes in without the prefix
        // that reportFailure adds.
        setError(*failure);
        co_return;
    }
    co_await reload();
}

QCoro::Task<> LibraryModel::removeFromRaid(IdSet ids)
{
    QPointer<LibraryModel> self(this);
    auto removing = services_.itemEdits().removeFromRaid(std::vector<Uuid>(ids.begin(), ids.end()));
    const ItemEdits::Failure failure = co_await removing;
    if (!self)
        co_return;
    if (failure) {
        setError(*failure);
        co_return;
    }
    co_await reload();
}

// Recomputes the span from the snapshot's entries, so these must already hold the new dates or
// memberships when it is called. Routes count too, as `isCourse` is not tested. A raid unknown to
// the snapshot is left alone.
QCoro::Task<> LibraryModel::refreshRaidDates(Uuid raidId)
{
    auto found = std::find_if(raids_.begin(), raids_.end(), [&](const Raid& r) { return r.id == raidId; });
    if (found == raids_.end())
        co_return;
    // A copy, because `found` points into `raids_`, which may be replaced during the await below;
    // for the same reason the raid is searched for again afterwards.
    Raid copy = *found;
    // Starting from no dates lets a span shrink as well as grow, and a raid without entries ends
    // up undated.
    copy.startDate.reset();
    copy.endDate.reset();
    for (const ActivitySummary& s : allActivities_) {
        if (s.raidId != raidId)
            continue;
        if (!copy.startDate || s.startDate < *copy.startDate)
            copy.startDate = s.startDate;
        // Start and end are sought separately: stages of 3 August 8:00 to 20:00 and 3 August 9:00
        // to 4 August 7:00 give 3 August 8:00 to 4 August 7:00.
        if (!copy.endDate || s.endDate > *copy.endDate)
            copy.endDate = s.endDate;
    }
    copy.updatedAt = now();
    QPointer<LibraryModel> self(this);
    SqliteActivityRepository* repository = &services_.repository();
    auto writing = offMainThread([repository, copy] { repository->updateRaid(copy); });
    auto written = co_await writing;
    if (!self || !written)
        co_return;
    RaidList next = raids_;
    auto again = std::find_if(next.begin(), next.end(), [&](const Raid& r) { return r.id == raidId; });
    if (again != next.end()) {
        *again = copy;
        setRaids(std::move(next));
    }
}

// Writes the caller's raid whole, dates included, with only `updatedAt` replaced. The snapshot is
// patched once the store has accepted it; a raid that has left the snapshot meanwhile is not put
// back.
QCoro::Task<> LibraryModel::saveRaid(Raid raid)
{
    QPointer<LibraryModel> self(this);
    raid.updatedAt = now();
    SqliteActivityRepository* repository = &services_.repository();
    auto writing = offMainThread([repository, raid] { repository->updateRaid(raid); });
    auto written = co_await writing;
    if (!self)
        co_return;
    if (!written) {
        reportFailure(QStringLiteral("Échec de l'enregistrement du raid : "), written.error);
        co_return;
    }
    RaidList next = raids_;
    auto found = std::find_if(next.begin(), next.end(), [&](const Raid& r) { return r.id == raid.id; });
    if (found != next.end()) {
        *found = raid;
        setRaids(std::move(next));
    }
}

// Changes the name on a copy of the snapshot's raid, so the other fields are written back as the
// snapshot holds them. An unknown identifier ends quietly, with no error set.
QCoro::Task<> LibraryModel::renameRaid(Uuid raidId, QString name)
{
    auto found = std::find_if(raids_.begin(), raids_.end(), [&](const Raid& r) { return r.id == raidId; });
    if (found == raids_.end())
        co_return;
    Raid copy = *found;
    copy.name = name.toStdString();
    copy.updatedAt = now();
    QPointer<LibraryModel> self(this);
    SqliteActivityRepository* repository = &services_.repository();
    auto writing = offMainThread([repository, copy] { repository->updateRaid(copy); });
    auto written = co_await writing;
    if (!self)
        co_return;
    if (!written) {
        reportFailure(QStringLiteral("Échec du renommage du raid : "), written.error);
        co_return;
    }
    RaidList next = raids_;
    auto again = std::find_if(next.begin(), next.end(), [&](const Raid& r) { return r.id == raidId; });
    if (again != next.end()) {
        *again = copy;
        setRaids(std::move(next));
    }
    // The raid's screens read it from the store again.
    services_.setLibraryRevision(services_.libraryRevision() + 1);
}

QCoro::Task<> LibraryModel::deleteRaid(Uuid raidId)
{
    QPointer<LibraryModel> self(this);
    SqliteActivityRepository* repository = &services_.repository();
    auto deleting = offMainThread([repository, raidId] { repository->deleteRaid(raidId); });
    auto deleted = co_await deleting;
    if (!self)
        co_return;
    if (!deleted) {
        reportFailure(QStringLiteral("Échec de la suppression du raid : "), deleted.error);
        co_return;
    }
    // The raid and its entries' memberships are read again together instead of being patched here.
    co_await reload();
}

std::vector<std::pair<Raid, int>> LibraryModel::raidsWithCounts() const
{
    std::unordered_map<Uuid, int> counts;
    for (const ActivitySummary& s : allActivities_)
        if (!s.isCourse && s.raidId)
            ++counts[*s.raidId];
    std::vector<std::pair<Raid, int>> out;
    out.reserve(raids_.size());
    for (const Raid& r : raids_) {
        // A raid without counted activities stays in the result with 0, for instance one that
        // holds routes alone.
        auto it = counts.find(r.id);
        out.emplace_back(r, it == counts.end() ? 0 : it->second);
    }
    // Raids undated, 2023 and 2024 come out as 2024, 2023, undated. Two undated raids compare as
    // equal, which keeps the ordering valid for the sort, and being stable it leaves equals in
    // snapshot order.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        // No start date counts as the earliest possible one.
        if (!a.first.startDate || !b.first.startDate)
            return a.first.startDate.has_value() && !b.first.startDate.has_value();
        return *a.first.startDate > *b.first.startDate;
    });
    return out;
}

namespace {

std::optional<ActivityType> dominantType(const std::map<ActivityType, int>& counts)
{
    // std::map walks the types in declaration order, so a tie goes to the
    // type declared first.
    std::optional<ActivityType> best;
    int bestCount = 0;
    // The comparison is strict: with counts 2, 3, 3 the second type takes over from the first, and
    // the third does not replace it. An empty map gives none.
    for (const auto& [type, count] : counts)
        if (count > bestCount) {
            best = type;
            bestCount = count;
        }
    return best;
}

} // namespace

// Routes weigh in here, unlike in raidsWithCounts; a raid without entries has no type.
std::optional<ActivityType> LibraryModel::raidActivityType(const Uuid& raidId) const
{
    std::map<ActivityType, int> counts;
    for (const ActivitySummary& s : allActivities_)
        if (s.raidId == raidId)
            ++counts[s.activityType];
    return dominantType(counts);
}

// Each raid counts once, under its dominant type: raids with 3 A and 1 B, 2 A, and 1 B give A 2
// and B 1.
std::vector<std::pair<ActivityType, int>> LibraryModel::raidTypeCounts() const
{
    // One walk of the library for every raid at once.
    std::unordered_map<Uuid, std::map<ActivityType, int>> perRaid;
    for (const ActivitySummary& s : allActivities_)
        if (s.raidId)
            ++perRaid[*s.raidId][s.activityType];
    // Walking `raids_` leaves out memberships whose raid is not in the snapshot. Raids without
    // entries add nothing, so the counts may sum to less than the number of raids.
    std::map<ActivityType, int> raidsPerType;
    for (const Raid& r : raids_)
        if (auto it = perRaid.find(r.id); it != perRaid.end())
            if (auto type = dominantType(it->second))
                ++raidsPerType[*type];
    // std::map walks the types in their declaration order.
    return {raidsPerType.begin(), raidsPerType.end()};
}

QCoro::Task<bool> LibraryModel::saveSmartFilter(SmartFilter filter)
{
    QPointer<LibraryModel> self(this);
    filter.updatedAt = now();
    // The snapshot decides between update and creation, and it is read here on the main thread
    // before the worker starts.
    const bool exists = std::any_of(smartFilters_.begin(), smartFilters_.end(),
                                    [&](const SmartFilter& f) { return f.id == filter.id; });
    const PersistenceController* persistence = &services_.persistence();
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
        reportFailure(QStringLiteral("Échec de l'enregistrement du filtre : "), saved.error);
        co_return false;
    }
    // Taken after the await, so that changes made to the list meanwhile are kept.
    SmartFilterList next = smartFilters_;
    auto found = std::find_if(next.begin(), next.end(), [&](const SmartFilter& f) { return f.id == filter.id; });
    if (found != next.end())
        *found = filter;
    else
        next.push_back(filter);
    setSmartFilters(std::move(next));
    // The active filter is a separate copy, so it has to be replaced too or the list would go on
    // using the old rules.
    if (activeSmartFilter_ && activeSmartFilter_->id == filter.id)
        setActiveSmartFilter(filter);
    co_return true;
}

QCoro::Task<> LibraryModel::deleteSmartFilter(Uuid id)
{
    QPointer<LibraryModel> self(this);
    const PersistenceController* persistence = &services_.persistence();
    auto deleting = offMainThread([persistence, id] { SmartFilterStore(*persistence).deleteSmartFilter(id); });
    auto deleted = co_await deleting;
    if (!self)
        co_return;
    if (!deleted) {
        reportFailure(QStringLiteral("Échec de la suppression du filtre : "), deleted.error);
        co_return;
    }
    SmartFilterList next = smartFilters_;
    std::erase_if(next, [&](const SmartFilter& f) { return f.id == id; });
    setSmartFilters(std::move(next));
}

int LibraryModel::smartFilterCount(const SmartFilter& filter) const
{
    // One filter in gives one count out, so `front()` has an element to read. The filter need not
    // be a saved one.
    return countMatches({PreparedSmartFilter(filter)}).front();
}

std::vector<int> LibraryModel::smartFilterCounts() const
{
    std::vector<PreparedSmartFilter> prepared;
    prepared.reserve(smartFilters_.size());
    for (const SmartFilter& f : smartFilters_)
        prepared.emplace_back(f);
    return countMatches(prepared);
}

// Returns one count per filter, in the order given. `folded_` and the years run parallel to
// `allActivities_`, so the same index must mean the same entry in all three.
std::vector<int> LibraryModel::countMatches(const std::vector<PreparedSmartFilter>& filters) const
{
    // Each activity's year and lower-cased texts are read once for every
    // filter; the texts were lowered when the snapshot came in.
    std::vector<int> counts(filters.size(), 0);
    const bool readsYear =
        std::any_of(filters.begin(), filters.end(), [](const PreparedSmartFilter& f) { return f.readsYear(); });
    // The years are worked out only if some filter says it reads them; otherwise each subject
    // carries 0 as its year.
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
