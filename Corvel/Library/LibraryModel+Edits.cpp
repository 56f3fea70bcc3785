// Single-field edits: each goes through the hub's item edits, which write the
// store, then have every list patch its snapshot (`followEdit`); the cover,
// title, type and dates also bump the hub's library revision so that every
// main window reloads.
#include "Corvel/Library/LibraryModel.h"

#include <algorithm>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/LibrarySteps.h"
#include "Corvel/Services/ItemEdits.h"
#include "CorvelCore/Import/RouteNamer.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

QCoro::Task<bool> LibraryModel::awaitEdit(QCoro::Task<ItemEdits::Failure> edit)
{
    QPointer<LibraryModel> self(this);
    const ItemEdits::Failure failure = co_await edit;
    if (!self)
        co_return false;
    if (failure)
        setError(*failure);
    co_return !failure;
}

void LibraryModel::followEdit(const Uuid& id, const SummaryPatch& patch, bool bumpsRevision)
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

QCoro::Task<> LibraryModel::setCoverImage(Uuid id, std::optional<std::vector<std::uint8_t>> data)
{
    co_await awaitEdit(services_.itemEdits().setCoverImage(id, std::move(data)));
}

QCoro::Task<> LibraryModel::rename(Uuid id, QString title)
{
    co_await awaitEdit(services_.itemEdits().rename(id, title.toStdString()));
}

QCoro::Task<> LibraryModel::updateNotes(Uuid id, std::optional<std::string> notes)
{
    co_await awaitEdit(services_.itemEdits().updateNotes(id, std::move(notes)));
}

QCoro::Task<> LibraryModel::changeType(Uuid id, ActivityType type)
{
    co_await awaitEdit(services_.itemEdits().changeType(id, type));
}

QCoro::Task<> LibraryModel::changeTypeOfSelection(IdSet ids, ActivityType type)
{
    QPointer<LibraryModel> self(this);
    for (const Uuid& id : ids) {
        co_await changeType(id, type);
        if (!self)
            co_return;
    }
}

QCoro::Task<> LibraryModel::setIsCourse(Uuid id, bool isCourse)
{
    co_await awaitEdit(services_.itemEdits().setIsCourse(id, isCourse));
}

QCoro::Task<> LibraryModel::setIsCourseOfSelection(IdSet ids, bool isCourse)
{
    QPointer<LibraryModel> self(this);
    for (const Uuid& id : ids) {
        co_await setIsCourse(id, isCourse);
        if (!self)
            co_return;
    }
}

QCoro::Task<> LibraryModel::updateDates(Uuid id, Date start, Date end)
{
    QPointer<LibraryModel> self(this);
    const std::set<Uuid> raid = raidsOf({id});
    const bool written = co_await awaitEdit(services_.itemEdits().updateDates(id, start, end));
    // The raid's span follows its stages' dates.
    for (const Uuid& raidId : raid) {
        if (!written || !self)
            co_return;
        co_await refreshRaidDates(raidId);
    }
}

QCoro::Task<> LibraryModel::setEditableRoute(Uuid id, bool editable)
{
    co_await awaitEdit(services_.itemEdits().setEditableRoute(id, editable));
}

QCoro::Task<> LibraryModel::deleteActivity(Uuid id)
{
    auto deleting = deleteActivities({id});
    co_await deleting;
}

QCoro::Task<> LibraryModel::deleteActivities(std::vector<Uuid> ids)
{
    QPointer<LibraryModel> self(this);
    const std::set<Uuid> raid = raidsOf(IdSet(ids.begin(), ids.end()));
    std::vector<ActivitySummary> deleted;
    for (const ActivitySummary& s : allActivities_)
        if (std::find(ids.begin(), ids.end(), s.id) != ids.end())
            deleted.push_back(s);
    AppServices* hub = &services_;
    auto trashing = services_.itemEdits().moveToTrash(std::move(ids));
    ItemEdits::Trashed trashed = co_await trashing;
    if (trashed.failure) {
        if (self)
            setError(*trashed.failure);
        co_return;
    }
    // The step outlives this list: it brings them back, or makes their deletion final, through the hub.
    std::erase_if(deleted, [&](const ActivitySummary& s) {
        return std::find(trashed.ids.begin(), trashed.ids.end(), s.id) == trashed.ids.end();
    });
    QUndoStack* steps = self ? librarySteps() : nullptr;
    if (steps && !trashed.ids.empty())
        recordDeletion(*steps, *hub, trashed.ids, deletionStepName(deleted));
    else
        hub->itemEdits().finalizeDeletion(trashed.ids);
    if (!self)
        co_return;
    ActivitySummaries next = allActivities_;
    std::erase_if(next, [&](const ActivitySummary& s) {
        return std::find(trashed.ids.begin(), trashed.ids.end(), s.id) != trashed.ids.end();
    });
    setAllActivities(std::move(next));
    // A raid that loses a stage spans what remains.
    for (const Uuid& raidId : raid) {
        co_await refreshRaidDates(raidId);
        if (!self)
            co_return;
    }
    // Its screens, which read it from the store, read it again.
    if (!raid.empty())
        services_.setLibraryRevision(services_.libraryRevision() + 1);
}

QCoro::Task<> LibraryModel::renameFromRoute(Uuid id)
{
    QPointer<LibraryModel> self(this);
    IdSet renaming = renamingIds_;
    renaming.insert(id);
    setRenamingIds(std::move(renaming));

    SqliteActivityRepository* repository = &services_.repository();
    ReverseGeocoder* geocoder = &services_.reverseGeocoder();
    // Every failure on the way (no blob, an unreadable one, no place found)
    // ends in the same sentence.
    auto naming = offMainThread([repository, geocoder, id]() -> std::optional<std::string> {
        const auto blob = repository->fetchTrackData(id);
        if (!blob || blob->empty())
            return std::nullopt;
        const Track points = TrackPointCodec::decode(*blob);
        return RouteNamer::suggestTitle(points, *geocoder);
    });
    auto named = co_await naming;
    if (!self)
        co_return;
    if (named && *named.value) {
        auto renamingTask = rename(id, QString::fromStdString(**named.value));
        co_await renamingTask;
    } else {
        setError(QStringLiteral("Impossible de déterminer un nom depuis le parcours (pas de réseau ou pas de GPS ?)."));
    }
    if (!self)
        co_return;
    IdSet left = renamingIds_;
    left.erase(id);
    setRenamingIds(std::move(left));
}

} // namespace corvel
