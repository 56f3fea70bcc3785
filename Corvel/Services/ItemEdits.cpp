/*
 * Turns each edit of a library item into a store write on a one-thread queue, followed by news to
 * the screens on the main thread. Single-field edits give write() a store job and a matching
 * summary patch; raid moves, trash and restore build their own jobs because they also recompute
 * raid spans or publication lists. After each awaited job, a QPointer decides whether the hub may
 * still be touched. Final deletions are queued without being awaited, and the publication closures
 * write on their caller's thread, outside the queue.
 */
#include "Corvel/Services/ItemEdits.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <set>
#include <utility>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/FailureText.h"
#include "Corvel/Services/ImportFlows.h"
#include "Corvel/Services/PublicationsLeft.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Store/FileStorageService.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/Raid.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {
namespace {

/// One raid spans its members' dates again.
void refreshRaidSpanOf(SqliteActivityRepository& repository, const Uuid& raidId,
                       const std::vector<ActivitySummary>& summaries)
{
    std::vector<Raid> raids = repository.fetchRaids();
    // A raid deleted in the meantime is simply skipped, so a stale identifier costs nothing.
    auto raid = std::find_if(raids.begin(), raids.end(), [&](const Raid& r) { return r.id == raidId; });
    if (raid == raids.end())
        return;
    // Both ends are cleared first so that a span can shrink as well as grow. A raid left without
    // members is stored with no dates at all.
    raid->startDate.reset();
    raid->endDate.reset();
    for (const ActivitySummary& s : summaries) {
        if (s.raidId != raid->id)
            continue;
        // Earliest start and latest end are tracked separately: members of 3 to 5 May and 4 to 9
        // May give a span of 3 to 9 May, whatever their order in the list.
        if (!raid->startDate || s.startDate < *raid->startDate)
            raid->startDate = s.startDate;
        if (!raid->endDate || s.endDate > *raid->endDate)
            raid->endDate = s.endDate;
    }
    raid->updatedAt = now();
    repository.updateRaid(*raid);
}

/// The raid holding `id`, if any, spans its members' dates again.
void refreshRaidSpan(SqliteActivityRepository& repository, const Uuid& id)
{
    const std::optional<ActivitySummary> item = repository.fetchSummary(id);
    // The summaries are fetched after the item's own write, so the span is computed from the new
    // dates. An item outside any raid costs one lookup.
    if (item && item->raidId)
        refreshRaidSpanOf(repository, *item->raidId, repository.fetchSummaries());
}

/// The raids holding any of `ids`, as the store lists them now.
std::set<Uuid> raidsHolding(SqliteActivityRepository& repository, const std::vector<Uuid>& ids)
{
    // A set, so that a raid losing several activities at once is recomputed a single time. Unknown
    // identifiers and activities without a raid add nothing.
    std::set<Uuid> raids;
    for (const Uuid& id : ids)
        if (const auto item = repository.fetchSummary(id); item && item->raidId)
            raids.insert(*item->raidId);
    return raids;
}

void refreshRaidSpans(SqliteActivityRepository& repository, const std::set<Uuid>& raids)
{
    // Spares reading the whole library when no raid is concerned.
    if (raids.empty())
        return;
    // One reading of the summaries serves all the raids, so it must come after the membership or
    // date changes it is meant to reflect.
    const std::vector<ActivitySummary> summaries = repository.fetchSummaries();
    for (const Uuid& raid : raids)
        refreshRaidSpanOf(repository, raid, summaries);
}

} // namespace

ItemEdits::ItemEdits(AppServices& hub) : QObject(&hub), hub_(hub)
{
    setObjectName(QStringLiteral("itemEdits"));
    // One thread makes the pool a queue: jobs run in the order they were started and never
    // overlap, which lets a job read the store and then write from what it read.
    writes_.setMaxThreadCount(1);
}

ItemEdits::~ItemEdits() = default;

// The shared path of the single-field edits. The store job runs on the queue, then the patch goes
// out through the signal, so patch and job must describe the same change or lists would differ
// from the store until they reload.
QCoro::Task<ItemEdits::Failure> ItemEdits::write(Uuid id,
                                                 std::function<void(SqliteActivityRepository&, const Uuid&)> write,
                                                 SummaryPatch patch, QString prefix, bool bumpsRevision)
{
    // The main thread keeps running during the wait, so this object may be gone when the coroutine
    // resumes. Nothing of it may be used after the wait without checking this pointer.
    QPointer<ItemEdits> self(this);
    SqliteActivityRepository* repository = &hub_.repository();
    // The job takes the repository pointer and its own copies, never this object, since it runs on
    // another thread.
    auto writing = offMainThread(&writes_, [repository, id, write = std::move(write)] { write(*repository, id); });
    auto written = co_await writing;
    // Tested before the pointer because the message needs only the coroutine's own parameters: a
    // failure is reported even when this object is gone.
    if (!written)
        co_return prefix + QString::fromStdString(describeFailure(written.error).description);
    if (!self)
        co_return std::nullopt;
    // The patch goes out before the revision moves, so a list can update its row before it
    // reloads.
    emit edited(id, patch, bumpsRevision);
    if (bumpsRevision)
        hub_.setLibraryRevision(hub_.libraryRevision() + 1);
    co_return std::nullopt;
}

QCoro::Task<ItemEdits::Failure> ItemEdits::rename(Uuid id, std::string title)
{
    // The title is copied into both closures because they run after this function has returned.
    // The storage pointer is taken here, on the main thread.
    return write(
        id,
        [title, storage = &hub_.storage()](SqliteActivityRepository& r, const Uuid& i) {
            r.updateTitle(i, title);
            // Beside its file too, for a rebuild after a lost store.
            keepUserTitle(r, *storage, i);
        },
        [title](const ActivitySummary& s) { return s.withTitle(title); }, QStringLiteral("Échec du renommage : "),
        true);
}

QCoro::Task<ItemEdits::Failure> ItemEdits::updateNotes(Uuid id, std::optional<std::string> notes)
{
    // The store keeps no notes as an empty text.
    return write(
        id, [notes](SqliteActivityRepository& r, const Uuid& i) { r.updateNotes(i, notes.value_or(std::string())); },
        [notes](const ActivitySummary& s) { return s.withNotes(notes); },
        QStringLiteral("Échec de la mise à jour : "), false);
}

QCoro::Task<ItemEdits::Failure> ItemEdits::changeType(Uuid id, ActivityType type)
{
    // The type and the kept title are written in one job, so no other queued write can come
    // between them.
    return write(
        id,
        [type, storage = &hub_.storage()](SqliteActivityRepository& r, const Uuid& i) {
            r.updateActivityType(i, type);
            keepUserTitle(r, *storage, i);
        },
        [type](const ActivitySummary& s) { return s.withActivityType(type); },
        QStringLiteral("Échec du changement de type : "), true);
}

QCoro::Task<ItemEdits::Failure> ItemEdits::setIsCourse(Uuid id, bool isCourse)
{
    // The revision stays where it is: views learn of this change from the patch alone.
    return write(
        id, [isCourse](SqliteActivityRepository& r, const Uuid& i) { r.updateIsCourse(i, isCourse); },
        [isCourse](const ActivitySummary& s) { return s.withIsCourse(isCourse); },
        QStringLiteral("Échec du changement de catégorie : "), false);
}

QCoro::Task<ItemEdits::Failure> ItemEdits::setCoverImage(Uuid id, std::optional<std::vector<std::uint8_t>> data)
{
    // For an item that is not a course the patch returns the summary unchanged, so only the
    // revision tells lists of the new cover.
    return write(
        id, [data](SqliteActivityRepository& r, const Uuid& i) { r.updateCoverImageData(i, data); },
        // A summary carries a cover only for routes, as the store's summaries do,
        // so a later reload shows the same row.
        [data](const ActivitySummary& s) { return s.isCourse ? s.withCoverImageData(data) : s; },
        QStringLiteral("Échec de la photo de couverture : "), true);
}

QCoro::Task<ItemEdits::Failure> ItemEdits::updateDates(Uuid id, Date start, Date end)
{
    // Dates and raid span change in one job, in this order: moving the first stage from 3 May to 1
    // May makes the raid start on 1 May.
    return write(
        id,
        [start, end](SqliteActivityRepository& r, const Uuid& i) {
            r.updateDates(i, start, end);
            // A raid's span follows its stages' dates, whoever edits them.
            refreshRaidSpan(r, i);
        },
        [start, end](const ActivitySummary& s) { return s.withDates(start, end); },
        QStringLiteral("Échec de la mise à jour de la date : "), true);
}

QCoro::Task<ItemEdits::Failure> ItemEdits::setEditableRoute(Uuid id, bool editable)
{
    return write(
        id, [editable](SqliteActivityRepository& r, const Uuid& i) { r.updateIsEditableRoute(i, editable); },
        [editable](const ActivitySummary& s) { return s.withIsEditableRoute(editable); },
        QStringLiteral("Échec du changement : "), false);
}

QCoro::Task<ItemEdits::Failure> ItemEdits::addToRaid(Uuid raidId, std::vector<Uuid> ids)
{
    return moveToRaid(std::move(ids), raidId, QStringLiteral("Échec de l'ajout au raid : "));
}

QCoro::Task<ItemEdits::Failure> ItemEdits::removeFromRaid(std::vector<Uuid> ids)
{
    return moveToRaid(std::move(ids), std::nullopt, QStringLiteral("Échec du retrait du raid : "));
}

// Serves both directions: a raid identifier puts the activities there, none takes them out of
// whichever raids hold them.
QCoro::Task<ItemEdits::Failure> ItemEdits::moveToRaid(std::vector<Uuid> ids, std::optional<Uuid> raidId,
                                                      QString prefix)
{
    QPointer<ItemEdits> self(this);
    SqliteActivityRepository* repository = &hub_.repository();
    auto writing = offMainThread(&writes_, [repository, ids, raidId] {
        // The raids the activities leave, read before they leave them.
        std::set<Uuid> spans = raidsHolding(*repository, ids);
        repository->updateRaidId(ids, raidId);
        // Moving from one raid to another recomputes both, while a removal recomputes only those
        // left. An activity already in the target raid adds no second entry.
        if (raidId)
            spans.insert(*raidId);
        refreshRaidSpans(*repository, spans);
    });
    auto written = co_await writing;
    if (!written)
        co_return prefix + QString::fromStdString(describeFailure(written.error).description);
    if (!self)
        co_return std::nullopt;
    // Each activity gets its own patch, flagged as not moving the revision, which then moves once
    // for the whole batch: five activities give five signals and one reload.
    for (const Uuid& id : ids)
        emit edited(id, [raidId](const ActivitySummary& s) {
            ActivitySummary next = s;
            next.raidId = raidId;
            return next;
        }, false);
    // Raids' members and spans are what lists and raid screens read again.
    hub_.setLibraryRevision(hub_.libraryRevision() + 1);
    co_return std::nullopt;
}

QCoro::Task<ItemEdits::Trashed> ItemEdits::moveToTrash(std::vector<Uuid> ids)
{
    QPointer<ItemEdits> self(this);
    SqliteActivityRepository* repository = &hub_.repository();
    Settings* defaults = &hub_.defaults();
    auto trashing = offMainThread(&writes_, [repository, defaults, ids] {
        const std::set<Uuid> raids = raidsHolding(*repository, ids);
        std::vector<std::string> fromStrava = repository->fetchStravaIds(ids);
        // Read before they go: a page or film still online when its item
        // goes (kept online, a take-down that failed, the redo of a
        // deletion) is listed with its address, whoever moves it.
        std::vector<std::pair<Uuid, std::vector<PublicationLeft>>> online;
        for (const Uuid& id : ids)
            if (const auto summary = repository->fetchSummary(id))
                online.emplace_back(id, pagesOnline(*repository, *summary));
        // The store answers with the activities it really moved, which may be fewer than those
        // asked for.
        std::vector<Uuid> moved = repository->trashActivities(ids);
        std::vector<PublicationLeft> left;
        // Only pages of activities that did move are listed as left online. If A and B were asked
        // for and only A moved, B's pages stay out.
        for (auto& [id, pages] : online)
            if (std::find(moved.begin(), moved.end(), id) != moved.end())
                left.insert(left.end(), pages.begin(), pages.end());
        notePublicationsLeft(*defaults, left);
        // The span of a raid is no reason to undo a deletion that is done.
        try {
            refreshRaidSpans(*repository, raids);
        } catch (...) {
        }
        return std::pair(std::move(moved), std::move(fromStrava));
    });
    auto trashed = co_await trashing;
    if (!trashed)
        co_return Trashed{{}, QStringLiteral("Échec de la suppression : ") +
                                  QString::fromStdString(describeFailure(trashed.error).description)};
    auto& [moved, fromStrava] = *trashed.value;
    // When nothing moved, neither the Strava record nor the revision changes, so no list reloads
    // for nothing.
    if (self && !moved.empty()) {
        // A Strava activity deleted here is not fetched again by a later
        // synchronisation (an undo brings it back from the trash).
        hub_.imports().noteStravaDeletions(fromStrava);
        // Every list drops them, every raid spans what remains, every screen of theirs closes.
        hub_.setLibraryRevision(hub_.libraryRevision() + 1);
    }
    co_return Trashed{std::vector<Uuid>(moved), std::nullopt};
}

QCoro::Task<ItemEdits::Failure> ItemEdits::restoreFromTrash(std::vector<Uuid> ids)
{
    QPointer<ItemEdits> self(this);
    SqliteActivityRepository* repository = &hub_.repository();
    Settings* defaults = &hub_.defaults();
    auto restoring = offMainThread(&writes_, [repository, defaults, ids] {
        const std::vector<Uuid> restored = repository->restoreActivities(ids);
        try {
            // Membership is read after the restoration, the reverse of the move to the trash,
            // since these are the raids being rejoined. A failure here does not turn a finished
            // restoration into an error.
            refreshRaidSpans(*repository, raidsHolding(*repository, restored));
        } catch (...) {
        }
        // Their pages are theirs again, no longer pages left online.
        std::vector<std::string> addresses;
        try {
            for (const Uuid& id : restored)
                for (auto address : {repository->fetchWebPublishedURL(id), repository->fetchFilmPublishedURL(id)})
                    if (address && !address->empty())
                        addresses.push_back(std::move(*address));
        } catch (...) {
        }
        // Runs even if reading an address failed above: the addresses gathered until then are
        // still taken off the list.
        forgetPublicationsLeft(*defaults, addresses);
        // Theirs again too: a synchronisation may bring them back once deleted anew, not before.
        return restored.empty() ? std::vector<std::string>{} : repository->fetchStravaIds(restored);
    });
    auto restored = co_await restoring;
    if (!restored)
        co_return QStringLiteral("Échec de la restauration : ") +
            QString::fromStdString(describeFailure(restored.error).description);
    // Every list and screen reads them again.
    if (self) {
        hub_.imports().forgetStravaDeletions(*restored.value);
        hub_.setLibraryRevision(hub_.libraryRevision() + 1);
    }
    co_return std::nullopt;
}

void ItemEdits::finalizeDeletion(std::vector<Uuid> ids, bool undoneCopies)
{
    if (ids.empty())
        return;
    writes_.start([repository = &hub_.repository(), storage = &hub_.storage(), undoneCopies, ids = std::move(ids)] {
        // Nobody awaits this job, and an exception leaving a pool thread would end the program, so
        // it has to stop here.
        try {
            // The third argument is null unless the activities are undone copies; the fourth is
            // passed in both cases.
            finalizeTrashedActivities(*repository, ids, undoneCopies ? storage : nullptr, storage);
        } catch (...) {
            // What stays in the trash is final at the next start.
            consoleLine("Corvel: deleted activities stay in the trash until the next start");
        }
    });
}

void ItemEdits::finalizeEarlierDeletions()
{
    writes_.start([repository = &hub_.repository(), storage = &hub_.storage()] {
        try {
            // The trash is read when the job's turn comes, not when it is queued. It must
            // therefore be queued before this session's first deletion, or it would also finalize
            // one that can still be undone.
            const std::vector<Uuid> left = repository->fetchTrashedActivities();
            const std::size_t purged = finalizeTrashedActivities(*repository, left, nullptr, storage).size();
            if (purged > 0)
                consoleLine("Corvel: " + std::to_string(purged) +
                            " activities deleted before the last run ended are deleted for good");
        } catch (...) {
            consoleLine("Corvel: the activities deleted in an earlier run could not be deleted for good");
        }
    });
}

// ---- Web publications

void ItemEdits::moveRevisionOnLater(QPointer<ItemEdits> self)
{
    // Queued on the application object, so the lambda runs on the main thread whatever thread
    // calls. The pointer is tested there, at the moment of use.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self] {
            if (self)
                self->hub_.setLibraryRevision(self->hub_.libraryRevision() + 1);
        },
        Qt::QueuedConnection);
}

std::function<void(const std::string&)> ItemEdits::webPublicationRecord(Uuid id, std::optional<std::string> options)
{
    // The closure holds a guarded pointer and may outlive this object, but the repository must
    // outlive the closure.
    return [self = QPointer<ItemEdits>(this), repository = &hub_.repository(), id,
            options = std::move(options)](const std::string& address) {
        // If the store write throws, the exception reaches the publication and the revision does
        // not move.
        repository->updateWebPublication(id, address, options);
        moveRevisionOnLater(self);
    };
}

std::function<void(const std::string&)> ItemEdits::raidWebPublicationRecord(Uuid raidId,
                                                                            std::optional<std::string> options)
{
    return [self = QPointer<ItemEdits>(this), repository = &hub_.repository(), raidId,
            options = std::move(options)](const std::string& address) {
        repository->updateRaidWebPublication(raidId, address, options);
        moveRevisionOnLater(self);
    };
}

std::function<void()> ItemEdits::webPublicationClear(Uuid id)
{
    // Clearing also runs on the caller's thread, so it has no fixed order relative to edits
    // waiting in the queue.
    return [self = QPointer<ItemEdits>(this), repository = &hub_.repository(), id] {
        repository->clearWebPublication(id);
        moveRevisionOnLater(self);
    };
}

} // namespace corvel
