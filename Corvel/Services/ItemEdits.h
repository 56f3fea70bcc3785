#pragma once
// The edits of an item's own fields (title, notes, type, route or activity,
// cover, dates, editable route), for the screens of the item and the library
// list alike, so that an item window without a list edits its item as the
// list does. Each edit writes the store on the hub's one queue of library
// writes (`writes()`, which the list's deletions use too), so the edits of an
// item land in the order they were asked; then it tells every list and screen
// how the item's summary reads now (`edited`) and, for the fields lists sort,
// filter or group on (cover, title, type, dates), moves the library revision
// on. Main thread; a failure comes back as the user's sentence, never thrown.
// The hub makes the one instance as its child at its start and deletes it
// first when it goes (so the queue ends while the store is still open);
// everyone reaches it through `hub.itemEdits()`.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/ActivityType.h"

namespace corvel {

class AppServices;
class SqliteActivityRepository;

/// How an edited item's summary reads after the edit.
using SummaryPatch = std::function<ActivitySummary(const ActivitySummary&)>;

class ItemEdits final : public QObject {
    Q_OBJECT

public:
    /// Nothing when the write landed, else the user's sentence ("Échec du renommage : …").
    using Failure = std::optional<QString>;

    /// Made by the hub only, as its child.
    explicit ItemEdits(AppServices& hub);
    ~ItemEdits() override;

    QCoro::Task<Failure> rename(Uuid id, std::string title);
    /// None or an empty text: no notes.
    QCoro::Task<Failure> updateNotes(Uuid id, std::optional<std::string> notes);
    QCoro::Task<Failure> changeType(Uuid id, ActivityType type);
    QCoro::Task<Failure> setIsCourse(Uuid id, bool isCourse);
    /// JPEG bytes; none removes the cover.
    QCoro::Task<Failure> setCoverImage(Uuid id, std::optional<std::vector<std::uint8_t>> data);
    /// Also brings the span of a raid holding the item in step with its members.
    QCoro::Task<Failure> updateDates(Uuid id, Date start, Date end);
    QCoro::Task<Failure> setEditableRoute(Uuid id, bool editable);
    /// Puts the activities into the raid; the raids they leave, and this one, span their members again.
    QCoro::Task<Failure> addToRaid(Uuid raidId, std::vector<Uuid> ids);
    /// Takes the activities out of their raids, which span what remains of them.
    QCoro::Task<Failure> removeFromRaid(std::vector<Uuid> ids);

    // ---- Deletions that an undo brings back whole

    /// What a move to the trash did: the activities moved (those still
    /// stored), or the user's sentence and none moved.
    struct Trashed {
        std::vector<Uuid> ids;
        Failure failure;
    };
    /// Moves the activities into the store's trash with every part of them
    /// (stages, photos, segments, points of interest, raid membership); their
    /// files stay in the synced folder until the deletion is final. The raids
    /// they leave span what remains. A page or film of theirs still online
    /// is listed with its address (`PublicationsLeft`), whoever moves them
    /// (the list, the redo of its step); a Strava activity is noted deleted
    /// here. Moves the library revision on, the one way lists and screens
    /// hear of a deletion and of its undo.
    QCoro::Task<Trashed> moveToTrash(std::vector<Uuid> ids);
    /// Brings trashed activities back as they were; the raids they rejoin span
    /// them again, their pages are theirs again (no longer listed) and their
    /// Strava identifiers no longer noted deleted. Moves the library revision on.
    QCoro::Task<Failure> restoreFromTrash(std::vector<Uuid> ids);
    /// The deletion of trashed activities is final (`finalizeTrashedActivities`):
    /// queued behind the writes asked before, awaited by nobody, done before
    /// the queue ends with the hub. Their files stay, but those of
    /// `undoneCopies` (copies an edit made, then undone), which go.
    void finalizeDeletion(std::vector<Uuid> ids, bool undoneCopies = false);
    /// Whatever an earlier session left in the trash (a run killed before its
    /// deletions were final): no undo of it is left, so it is final now.
    void finalizeEarlierDeletions();

    // ---- Web publications, recorded inside the publication's own work

    /// What a publication calls once every file of the item's page is online
    /// (`Publication::Record`): writes the address and the options the page
    /// was built with on the caller's thread (the publication's worker, which
    /// counts the folder finished only after it), then moves the library
    /// revision on from the main thread, so lists show the globe.
    std::function<void(const std::string& address)> webPublicationRecord(Uuid id, std::optional<std::string> options);
    /// The same for a raid's site.
    std::function<void(const std::string& address)> raidWebPublicationRecord(Uuid raidId,
                                                                             std::optional<std::string> options);
    /// What a removal calls once the item's page is gone: its address and options cleared, likewise.
    std::function<void()> webPublicationClear(Uuid id);

    /// The library's writes, one at a time in the order they were asked.
    QThreadPool& writes() noexcept { return writes_; }

signals:
    /// A write of `id` landed: how its summary reads now. `bumpsRevision`:
    /// the library revision moves on right after.
    void edited(corvel::Uuid id, corvel::SummaryPatch patch, bool bumpsRevision);

private:
    /// Moves the library revision on from the main thread, after a write made on any thread.
    static void moveRevisionOnLater(QPointer<ItemEdits> self);
    QCoro::Task<Failure> moveToRaid(std::vector<Uuid> ids, std::optional<Uuid> raidId, QString prefix);
    QCoro::Task<Failure> write(Uuid id, std::function<void(SqliteActivityRepository&, const Uuid&)> write,
                               SummaryPatch patch, QString prefix, bool bumpsRevision);

    AppServices& hub_;
    /// Last: it waits for a write in flight before the rest goes.
    QThreadPool writes_;
};

} // namespace corvel
