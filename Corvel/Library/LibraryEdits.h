#pragma once
// The library list's writes of its items: single-field edits, the type and
// the route flag of a selection, a title found from the track, a route made
// from an activity, and deletions, undoable among the window's library steps.
//
// A part of LibraryModel (`edits()`), on the main thread without widgets.
// Each edit goes through the hub's item edits, which write the store in the
// order asked and have every list patch its snapshot; the operations never
// throw: a failure becomes the list's error.

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Corvel/Library/LibrarySnapshot.h"
#include "Corvel/Services/ItemEdits.h"
#include "Corvel/Services/PublicationsLeft.h"
#include "Corvel/Shell/PublicationTakeDown.h"
#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivityType.h"

namespace corvel {

class LibraryModel;

class LibraryEdits final : public QObject {
    Q_OBJECT
    Q_PROPERTY(corvel::IdSet renamingIds READ renamingIds WRITE setRenamingIds NOTIFY renamingIdsChanged)

public:
    explicit LibraryEdits(LibraryModel& library);

    /// The entries whose title `renameFromRoute` is finding.
    const IdSet& renamingIds() const noexcept { return renamingIds_; }
    bool isRenaming(const Uuid& id) const { return renamingIds_.contains(id); }
    void setRenamingIds(IdSet value);

    QCoro::Task<> setCoverImage(Uuid id, std::optional<std::vector<std::uint8_t>> data);
    QCoro::Task<> rename(Uuid id, QString title);
    QCoro::Task<> updateNotes(Uuid id, std::optional<std::string> notes);
    QCoro::Task<> changeType(Uuid id, ActivityType type);
    QCoro::Task<> changeTypeOfSelection(IdSet ids, ActivityType type);
    QCoro::Task<> setIsCourse(Uuid id, bool isCourse);
    QCoro::Task<> setIsCourseOfSelection(IdSet ids, bool isCourse);
    /// The raid's span follows its stages' dates.
    QCoro::Task<> updateDates(Uuid id, Date start, Date end);
    QCoro::Task<> setEditableRoute(Uuid id, bool editable);
    /// Takes the activities out of the library into the store's trash, with
    /// their stages and every part of them, as one step of the window's
    /// library steps that brings them back whole; without steps the deletion
    /// is final at once. Their files stay in the synced folder until then.
    /// The list reads the store again as the library revision moves on;
    /// returns the activities taken out (none when the store refused).
    /// Items with a page or a film online ask first (`setPublishedQuestion`):
    /// their pages are taken down, or left online and listed in the
    /// settings with their address (so too a page whose removal failed,
    /// which the list's error says), or nothing is deleted.
    QCoro::Task<std::vector<Uuid>> deleteActivities(std::vector<Uuid> ids);
    /// Who answers the question; none: the pages stay online, listed.
    void setPublishedQuestion(PublishedDeletionQuestion ask) { publishedQuestion_ = std::move(ask); }

    /// A page or film online of an item about to be deleted; `clear` (on a
    /// worker) forgets its address on the item once it is taken down.
    struct PublishedPart {
        Uuid id;
        PublicationLeft online;
        std::function<void()> clear;
    };
    /// Asks what becomes of `parts`, and takes them down when told: what is
    /// left online, to be listed once its items are gone, or nothing when
    /// the items are to be kept. A take-down that fails is said in the
    /// list's error and left online.
    QCoro::Task<std::optional<std::vector<PublishedPart>>> settlePublished(std::vector<PublishedPart> parts);
    /// The same for one.
    QCoro::Task<> deleteActivity(Uuid id);
    /// Renames the entry after the places its track goes through.
    QCoro::Task<> renameFromRoute(Uuid id);
    /// A route made from the activity's track, once the list shows it; none on failure.
    QCoro::Task<std::optional<Uuid>> createRouteFrom(Uuid activityId);

signals:
    void renamingIdsChanged();

private:
    /// Awaits an item edit; its failure becomes the list's error. True when it landed.
    QCoro::Task<bool> awaitEdit(QCoro::Task<ItemEdits::Failure> edit);

    LibraryModel& library_;
    IdSet renamingIds_;
    PublishedDeletionQuestion publishedQuestion_;
};

} // namespace corvel
