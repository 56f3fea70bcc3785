// Single-field edits: each writes the store, then patches the snapshot; the
// cover, title, type and dates also bump the hub's library revision so that
// every main window reloads.
#include "Corvel/Library/ActivityListViewModel.h"

#include <algorithm>

#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Import/RouteNamer.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

// The common path of the single-field edits: the write runs off the main thread, then the patch is
// applied to the matching summary, so the row changes without waiting for a reload. True means the
// store was written, even if the snapshot had no such row. False means the write failed or this
// object went away meanwhile, in which case the write may still have been made.
template <typename Write, typename Patch>
QCoro::Task<bool> ActivityListViewModel::writeField(Uuid id, Write write, Patch patch, QString prefix,
                                                    bool bumpsRevision)
{
    // This object may be destroyed while the write is awaited. The pointer then becomes null, and
    // no member may be touched after the await without checking it.
    QPointer<ActivityListViewModel> self(this);
    SqliteActivityRepository* repository = &services_.repository();
    // The job captures the repository, the id and the write, but not this object, so it can finish
    // even if the object is gone.
    auto writing = offMainThread(&storeWrites_, [repository, id, write = std::move(write)] { write(*repository, id); });
    auto written = co_await writing;
    if (!self)
        co_return false;
    if (!written) {
        // The snapshot is left as it was, so the row goes on showing what the store holds.
        reportFailure(prefix, written.error);
        co_return false;
    }
    auto entry = std::find_if(allActivities_.begin(), allActivities_.end(),
                              [&](const ActivitySummary& s) { return s.id == id; });
    if (entry != allActivities_.end()) {
        // The patch goes into a copy that is handed over whole through the setter, so the current
        // list stays unchanged until then.
        ActivitySummaries next = allActivities_;
        next[static_cast<std::size_t>(entry - allActivities_.begin())] = patch(*entry);
        setAllActivities(std::move(next));
    }
    // A reload in flight may have read the store before this write; a newer
    // one supersedes it so that it never lands over the patch. The revision
    // bump starts one by itself.
    if (bumpsRevision)
        bumpLibraryRevision();
    else if (isLoading())
        reload();
    co_return true;
}

QCoro::Task<> ActivityListViewModel::setCoverImage(Uuid id, std::optional<std::vector<std::uint8_t>> data)
{
    // The data is captured by value in both functions: one runs on another thread, the other after
    // the await.
    auto writing = writeField(
        id, [data](SqliteActivityRepository& r, const Uuid& i) { r.updateCoverImageData(i, data); },
        // The snapshot carries a cover only for routes, as the store's summaries do,
        // so a later reload shows the same row.
        [data](const ActivitySummary& s) { return s.isCourse ? s.withCoverImageData(data) : s; },
        QStringLiteral("Échec de la photo de couverture : "), true);
    co_await writing;
}

// The title is passed on as given, without trimming or a test for empty text.
QCoro::Task<> ActivityListViewModel::rename(Uuid id, QString title)
{
    const std::string text = title.toStdString();
    auto writing = writeField(
        id, [text](SqliteActivityRepository& r, const Uuid& i) { r.updateTitle(i, text); },
        [text](const ActivitySummary& s) { return s.withTitle(text); }, QStringLiteral("Échec du renommage : "), true);
    co_await writing;
}

// For absent notes the store receives an empty text, while the patched summary keeps them absent.
QCoro::Task<> ActivityListViewModel::updateNotes(Uuid id, std::optional<std::string> notes)
{
    // The store keeps no notes as an empty text.
    auto writing = writeField(
        id, [notes](SqliteActivityRepository& r, const Uuid& i) { r.updateNotes(i, notes.value_or(std::string())); },
        [notes](const ActivitySummary& s) { return s.withNotes(notes); },
        QStringLiteral("Échec de la mise à jour : "), false);
    co_await writing;
}

QCoro::Task<> ActivityListViewModel::changeType(Uuid id, ActivityType type)
{
    auto writing = writeField(
        id, [type](SqliteActivityRepository& r, const Uuid& i) { r.updateActivityType(i, type); },
        [type](const ActivitySummary& s) { return s.withActivityType(type); },
        QStringLiteral("Échec du changement de type : "), true);
    co_await writing;
}

// The ids are taken by value because the coroutine goes on after its caller has returned. They are
// changed one after another: each success bumps the library revision, and a failure is reported
// without stopping the rest.
QCoro::Task<> ActivityListViewModel::changeTypeOfSelection(IdSet ids, ActivityType type)
{
    QPointer<ActivityListViewModel> self(this);
    for (const Uuid& id : ids) {
        co_await changeType(id, type);
        // The view model may have gone during the await, and the next changeType would be called
        // on it.
        if (!self)
            co_return;
    }
}

// Does not bump the revision: the patch updates this list, and a reload is started only if one was
// already under way.
QCoro::Task<> ActivityListViewModel::setIsCourse(Uuid id, bool isCourse)
{
    auto writing = writeField(
        id, [isCourse](SqliteActivityRepository& r, const Uuid& i) { r.updateIsCourse(i, isCourse); },
        [isCourse](const ActivitySummary& s) { return s.withIsCourse(isCourse); },
        QStringLiteral("Échec du changement de catégorie : "), false);
    co_await writing;
}

// One write per id, in turn, so a failure leaves the earlier changes in place and the later ones
// are still tried.
QCoro::Task<> ActivityListViewModel::setIsCourseOfSelection(IdSet ids, bool isCourse)
{
    QPointer<ActivityListViewModel> self(this);
    for (const Uuid& id : ids) {
        co_await setIsCourse(id, isCourse);
        if (!self)
            co_return;
    }
}

QCoro::Task<> ActivityListViewModel::updateDates(Uuid id, Date start, Date end)
{
    QPointer<ActivityListViewModel> self(this);
    // Collected before the first await, while this object is sure to exist.
    const std::set<Uuid> raid = raidsOf({id});
    auto writing = writeField(
        id, [start, end](SqliteActivityRepository& r, const Uuid& i) { r.updateDates(i, start, end); },
        [start, end](const ActivitySummary& s) { return s.withDates(start, end); },
        QStringLiteral("Échec de la mise à jour de la date : "), true);
    const bool written = co_await writing;
    // The raid's span follows its stages' dates.
    for (const Uuid& raidId : raid) {
        // Tested before each raid: after a failed write the stages' dates have not moved, and each
        // refresh is another await during which this object may go.
        if (!written || !self)
            co_return;
        co_await refreshRaidDates(raidId);
    }
}

QCoro::Task<> ActivityListViewModel::setEditableRoute(Uuid id, bool editable)
{
    auto writing = writeField(
        id, [editable](SqliteActivityRepository& r, const Uuid& i) { r.updateIsEditableRoute(i, editable); },
        [editable](const ActivitySummary& s) { return s.withIsEditableRoute(editable); },
        QStringLiteral("Échec du changement : "), false);
    co_await writing;
}

QCoro::Task<> ActivityListViewModel::deleteActivity(Uuid id)
{
    QPointer<ActivityListViewModel> self(this);
    // Has to be read before the deletion, while the activity is still there to be found in its
    // raids.
    const std::set<Uuid> raid = raidsOf({id});
    SqliteActivityRepository* repository = &services_.repository();
    auto deleting = offMainThread(&storeWrites_, [repository, id] { repository->deleteActivity(id); });
    auto deleted = co_await deleting;
    if (!self)
        co_return;
    if (!deleted) {
        reportFailure(QStringLiteral("Échec de la suppression : "), deleted.error);
        co_return;
    }
    // Reached only after the store has deleted the activity, so a failed deletion leaves its row
    // in the list.
    ActivitySummaries next = allActivities_;
    std::erase_if(next, [&](const ActivitySummary& s) { return s.id == id; });
    setAllActivities(std::move(next));
    // A raid that loses a stage spans what remains.
    for (const Uuid& raidId : raid) {
        co_await refreshRaidDates(raidId);
        if (!self)
            co_return;
    }
}

// Marks the activity as being renamed, looks for a name off the main thread, then saves it through
// rename or sets the error. The mark is taken away after success and failure alike, unless this
// object has gone.
QCoro::Task<> ActivityListViewModel::renameFromRoute(Uuid id)
{
    QPointer<ActivityListViewModel> self(this);
    IdSet renaming = renamingIds_;
    renaming.insert(id);
    setRenamingIds(std::move(renaming));

    SqliteActivityRepository* repository = &services_.repository();
    ReverseGeocoder* geocoder = &services_.reverseGeocoder();
    // Every failure on the way (no blob, an unreadable one, no place found)
    // ends in the same sentence.
    auto naming = offMainThread([repository, geocoder, id]() -> std::optional<std::string> {
        // The read, the decoding and the search for a place all run in the background job, which
        // uses the repository and the geocoder but no member of this object.
        const auto blob = repository->fetchTrackData(id);
        if (!blob || blob->empty())
            return std::nullopt;
        const Track points = TrackPointCodec::decode(*blob);
        return RouteNamer::suggestTitle(points, *geocoder);
    });
    auto named = co_await naming;
    if (!self)
        co_return;
    // Two things can be missing: the job's result, if it failed, and the title inside it, if none
    // was found. Both have to be there before the title is read.
    if (named && *named.value) {
        // A failed write is reported by rename itself and does not stop the code below, so the
        // mark is still removed.
        auto renamingTask = rename(id, QString::fromStdString(**named.value));
        co_await renamingTask;
    } else {
        setError(QStringLiteral("Impossible de déterminer un nom depuis le parcours (pas de réseau ou pas de GPS ?)."));
    }
    if (!self)
        co_return;
    // Taken afresh rather than from the set built at the start, because other renames may have
    // begun or ended during the awaits. If A starts, then B, and A ends first, {A, B} becomes {B};
    // the old set would have lost B's mark.
    IdSet left = renamingIds_;
    left.erase(id);
    setRenamingIds(std::move(left));
}

} // namespace corvel
