// Single-field edits: each goes through the hub's item edits, which write the
// store, then have every list patch its snapshot; the cover,
// title, type and dates also bump the hub's library revision so that every
// main window reloads.
#include "Corvel/Library/LibraryEdits.h"

#include <algorithm>

#include "Corvel/Library/LibraryModel.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/LibrarySteps.h"
#include "Corvel/Services/ItemEdits.h"
#include "Corvel/Services/PublicationsLeft.h"
#include "CorvelRender/Publishing/BunnyStorageService.h"
#include "CorvelCore/Import/RouteNamer.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

LibraryEdits::LibraryEdits(LibraryModel& library)
    : library_(library)
{
}

// Takes the whole set: callers copy `renamingIds_`, change the copy and hand it back, so the
// signal goes out only when the membership really differs.
void LibraryEdits::setRenamingIds(IdSet value)
{
    setIfChanged(renamingIds_, std::move(value), this, &LibraryEdits::renamingIdsChanged);
}

// The common end of the single-field edits: waits for the hub's edit and shows its failure as the
// library's error. True means both that the edit succeeded and that this object still exists;
// false doesn't tell a failed write from a list that went away meanwhile.
QCoro::Task<bool> LibraryEdits::awaitEdit(QCoro::Task<ItemEdits::Failure> edit)
{
    // Taken before the first suspension: the list can be destroyed while the edit runs, and
    // `library_` must not be reached through it afterwards.
    QPointer<LibraryEdits> self(this);
    const ItemEdits::Failure failure = co_await edit;
    if (!self)
        co_return false;
    // A failure holds its message; an empty one is success.
    if (failure)
        library_.setError(*failure);
    co_return !failure;
}

// Arguments come by value, as in the other edits here: the coroutine keeps its own copies while
// suspended, when a caller's reference could already dangle.
QCoro::Task<> LibraryEdits::setCoverImage(Uuid id, std::optional<std::vector<std::uint8_t>> data)
{
    co_await awaitEdit(library_.services().itemEdits().setCoverImage(id, std::move(data)));
}

QCoro::Task<> LibraryEdits::rename(Uuid id, QString title)
{
    co_await awaitEdit(library_.services().itemEdits().rename(id, title.toStdString()));
}

QCoro::Task<> LibraryEdits::updateNotes(Uuid id, std::optional<std::string> notes)
{
    co_await awaitEdit(library_.services().itemEdits().updateNotes(id, std::move(notes)));
}

QCoro::Task<> LibraryEdits::changeType(Uuid id, ActivityType type)
{
    co_await awaitEdit(library_.services().itemEdits().changeType(id, type));
}

// Edits one activity after the other, each awaited before the next starts. A failed edit doesn't
// stop the loop: the remaining ids are still tried.
QCoro::Task<> LibraryEdits::changeTypeOfSelection(IdSet ids, ActivityType type)
{
    QPointer<LibraryEdits> self(this);
    for (const Uuid& id : ids) {
        co_await changeType(id, type);
        // The next turn would call a member of this object, so its existence is checked after each
        // wait.
        if (!self)
            co_return;
    }
}

QCoro::Task<> LibraryEdits::setIsCourse(Uuid id, bool isCourse)
{
    co_await awaitEdit(library_.services().itemEdits().setIsCourse(id, isCourse));
}

QCoro::Task<> LibraryEdits::setIsCourseOfSelection(IdSet ids, bool isCourse)
{
    QPointer<LibraryEdits> self(this);
    for (const Uuid& id : ids) {
        co_await setIsCourse(id, isCourse);
        if (!self)
            co_return;
    }
}

QCoro::Task<> LibraryEdits::updateDates(Uuid id, Date start, Date end)
{
    QPointer<LibraryEdits> self(this);
    // Looked up before the write, so these are the raids the activity is in when the edit is asked
    // for.
    const std::set<Uuid> raid = library_.groups().raidsOf({id});
    const bool written = co_await awaitEdit(library_.services().itemEdits().updateDates(id, start, end));
    // The raid's span follows its stages' dates.
    for (const Uuid& raidId : raid) {
        // A failed write leaves the raids alone. `self` is tested at each turn because every
        // refresh suspends, and the list may go away during any of them.
        if (!written || !self)
            co_return;
        co_await library_.groups().refreshRaidDates(raidId);
    }
}

QCoro::Task<> LibraryEdits::setEditableRoute(Uuid id, bool editable)
{
    co_await awaitEdit(library_.services().itemEdits().setEditableRoute(id, editable));
}

QCoro::Task<> LibraryEdits::deleteActivity(Uuid id)
{
    auto deleting = deleteActivities({id});
    co_await deleting;
}

namespace {

/// The pages and films online of the published ones among `items`.
std::vector<LibraryEdits::PublishedPart> publishedParts(SqliteActivityRepository& repository,
                                                        const std::vector<ActivitySummary>& items)
{
    // One activity can give several parts, one for each publication `pagesOnline` returns. `clear`
    // stays empty here; `deleteActivities` fills it in once back from the worker.
    std::vector<LibraryEdits::PublishedPart> parts;
    for (const ActivitySummary& s : items)
        for (PublicationLeft& online : pagesOnline(repository, s))
            parts.push_back({s.id, std::move(online), {}});
    return parts;
}

} // namespace

// Asks what to do with the publications, then takes them down if so chosen. No value means the
// user cancelled and nothing may be deleted; a list holds the parts still online. With three parts
// and one failed removal, the list has one entry and the deletion still goes ahead.
QCoro::Task<std::optional<std::vector<LibraryEdits::PublishedPart>>>
LibraryEdits::settlePublished(std::vector<PublishedPart> parts)
{
    if (parts.empty())
        co_return std::vector<PublishedPart>{};
    QPointer<LibraryEdits> self(this);
    // Kept apart from `library_` so that the removals below can go on after the list is gone; the
    // hub must outlive this task.
    AppServices* hub = &library_.services();
    QStringList titles;
    // Each title is shown once, even when an activity has two publications or two activities share
    // a name.
    for (const PublishedPart& part : parts)
        if (!titles.contains(QString::fromStdString(part.online.title)))
            titles << QString::fromStdString(part.online.title);
    // With no question installed, the pages stay online and the deletion goes on without asking.
    const PublishedDeletion choice = publishedQuestion_ ? publishedQuestion_(titles) : PublishedDeletion::keepOnline;
    if (choice == PublishedDeletion::cancel)
        co_return std::nullopt;
    if (choice == PublishedDeletion::keepOnline)
        co_return parts;
    std::vector<PublishedPart> left;
    QStringList failures;
    // Removals run one at a time, and a failure only adds its message and keeps the part. The part
    // is moved away after the wait, since the removal was started with its fields.
    for (PublishedPart& part : parts) {
        auto takingDown = takeDownPublication([hub]() -> Settings& { return hub->defaults(); }, part.online.prefix,
                                              part.online.address, part.clear);
        const std::optional<QString> failure = co_await takingDown;
        if (failure) {
            failures << *failure;
            left.push_back(std::move(part));
        }
    }
    if (self && !failures.isEmpty())
        library_.setError(failures.join(QStringLiteral("\n"))
                          + (failures.size() == 1
                                 ? QStringLiteral("\nElle reste listée dans les réglages (Général, « Pages restées en "
                                                  "ligne »), d’où vous pourrez la retirer plus tard.")
                                 : QStringLiteral("\nElles restent listées dans les réglages (Général, « Pages "
                                                  "restées en ligne »), d’où vous pourrez les retirer plus tard.")));
    co_return left;
}

// Copies the summaries, finds their publications, settles those, then moves the activities to the
// trash and records the step. Returns the ids really trashed: none if the user cancels, the move
// fails, or the list goes away before the move.
QCoro::Task<std::vector<Uuid>> LibraryEdits::deleteActivities(std::vector<Uuid> ids)
{
    QPointer<LibraryEdits> self(this);
    // Copies, because the snapshot can change during the waits below; they also name the undo step
    // at the end.
    std::vector<ActivitySummary> deleted;
    for (const ActivitySummary& s : library_.snapshot().allActivities())
        if (std::find(ids.begin(), ids.end(), s.id) != ids.end())
            deleted.push_back(s);
    AppServices* hub = &library_.services();
    // What goes with a page or a film online is never orphaned: its pages
    // are taken down first, or stay listed with their address.
    SqliteActivityRepository* repository = &hub->repository();
    auto finding = offMainThread([repository, deleted] { return publishedParts(*repository, deleted); });
    auto found = co_await finding;
    if (!self)
        co_return std::vector<Uuid>{};
    std::vector<PublishedPart> parts = found ? std::move(*found.value) : std::vector<PublishedPart>{};
    // A film is cleared by storing an empty address for it; any other publication gets its
    // clearing action from the item edits.
    for (PublishedPart& part : parts)
        part.clear = part.online.prefix == BunnyStorageService::filmPrefix
            ? std::function<void()>([repository, id = part.id] { repository->updateFilmPublishedURL(id, ""); })
            : hub->itemEdits().webPublicationClear(part.id);
    auto settling = settlePublished(std::move(parts));
    std::optional<std::vector<PublishedPart>> online = co_await settling;
    // Last point where stopping leaves the activities untouched. Only the presence of a value
    // counts here: parts that stayed online don't block the deletion.
    if (!online || !self)
        co_return std::vector<Uuid>{};
    // The item edits write the store and move the library revision on, which
    // every list (this one too), raid and screen follows.
    auto trashing = library_.services().itemEdits().moveToTrash(std::move(ids));
    // From here the trash may already hold the activities, so a vanished list no longer ends the
    // work: the rest goes through `hub`.
    ItemEdits::Trashed trashed = co_await trashing;
    if (trashed.failure) {
        if (self)
            library_.setError(*trashed.failure);
        co_return std::vector<Uuid>{};
    }
    // The step outlives this list: it brings them back, or makes their
    // deletion final, through the hub. What stays online was listed with its
    // address by the move to the trash, as at each redo of the step.
    std::erase_if(deleted, [&](const ActivitySummary& s) {
        // The step's name must count only what was moved: if five were asked for and three
        // trashed, the other two summaries are dropped.
        return std::find(trashed.ids.begin(), trashed.ids.end(), s.id) == trashed.ids.end();
    });
    // Without a list or an undo stack nothing could bring the activities back, so their deletion
    // is made final at once.
    QUndoStack* steps = self ? library_.librarySteps() : nullptr;
    if (steps && !trashed.ids.empty())
        recordDeletion(*steps, *hub, trashed.ids, deletionStepName(deleted));
    else
        hub->itemEdits().finalizeDeletion(trashed.ids);
    // Moved out last, as both branches above still read the ids.
    co_return std::move(trashed.ids);
}

// The id stays in `renamingIds_` from the start until the name is written or given up, across both
// waits.
QCoro::Task<> LibraryEdits::renameFromRoute(Uuid id)
{
    QPointer<LibraryEdits> self(this);
    IdSet renaming = renamingIds_;
    renaming.insert(id);
    setRenamingIds(std::move(renaming));

    // Fetched before the wait so that the worker captures these pointers and never `this`, which
    // may be destroyed while it runs.
    SqliteActivityRepository* repository = &library_.services().repository();
    ReverseGeocoder* geocoder = &library_.services().reverseGeocoder();
    // Every failure on the way (no blob, an unreadable one, no place found)
    // ends in the same sentence.
    auto naming = offMainThread([repository, geocoder, id]() -> std::optional<std::string> {
        const auto blob = repository->fetchTrackData(id);
        if (!blob || blob->empty())
            return std::nullopt;
        const Track points = TrackPointCodec::decodePointsOnly(*blob);
        return RouteNamer::suggestTitle(points, *geocoder);
    });
    auto named = co_await naming;
    if (!self)
        co_return;
    // Two levels: `named` tells whether the worker delivered a result, the inner optional whether
    // a title was found. A store failure in `rename` is reported there, not by the sentence below.
    if (named && *named.value) {
        auto renamingTask = rename(id, QString::fromStdString(**named.value));
        co_await renamingTask;
    } else {
        library_.setError(QStringLiteral("Impossible de déterminer un nom depuis le parcours (pas de réseau ou pas de GPS ?)."));
    }
    if (!self)
        co_return;
    // Read again rather than reusing the first copy: other renames may have begun or ended
    // meanwhile. If B starts while A is being named, A's end must leave B in the set.
    IdSet left = renamingIds_;
    left.erase(id);
    setRenamingIds(std::move(left));
}

// No value covers both a route that couldn't be created and a list that went away, even if the
// route was stored by then.
QCoro::Task<std::optional<Uuid>> LibraryEdits::createRouteFrom(Uuid activityId)
{
    QPointer<LibraryEdits> self(this);
    auto creating = library_.services().trackEdits().createRouteFromActivity(activityId);
    const std::optional<Uuid> route = co_await creating;
    if (!route || !self)
        co_return std::nullopt;
    // Reloaded before returning, so that a caller given the id finds the snapshot already
    // refreshed.
    co_await library_.snapshot().reload();
    co_return self ? route : std::nullopt;
}

} // namespace corvel
