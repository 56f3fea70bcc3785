/*
 * Records library changes as undo steps that hold identifiers and a guarded pointer to the hub.
 * Each step keeps one flag telling whether its items are in the trash; undo and redo both flip it
 * and start the matching coroutine, which reports a failure to the hub. The destructor reads the
 * same flag to decide whether the items are finally deleted.
 */
#include "Corvel/Shell/LibrarySteps.h"

#include <QPointer>
#include <QUndoCommand>
#include <QUndoStack>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <utility>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ItemEdits.h"

namespace corvel {

namespace {

QCoro::Task<> takeAway(QPointer<AppServices> hub, std::vector<Uuid> ids)
{
    auto trashing = hub->itemEdits().moveToTrash(std::move(ids));
    const ItemEdits::Trashed trashed = co_await trashing;
    // The hub can be destroyed during the await, so the guarded pointer is tested again before the
    // failure is handed over.
    if (hub && trashed.failure)
        hub->setImportError(*trashed.failure);
}

QCoro::Task<> bringBack(QPointer<AppServices> hub, std::vector<Uuid> ids)
{
    auto restoring = hub->itemEdits().restoreFromTrash(std::move(ids));
    const ItemEdits::Failure failure = co_await restoring;
    if (hub && failure)
        hub->setImportError(*failure);
}

/// Activities away in the trash or back in the library; the first redo is
/// what was just done (a deletion: away; a copy: back).
class TrashStep final : public QUndoCommand {
public:
    // `away_` follows the items at each toggle, while `copy_` keeps what the step began as: false
    // for a deletion, true for a copy.
    TrashStep(const QString& name, AppServices& hub, std::vector<Uuid> ids, bool away)
        : QUndoCommand(name), hub_(&hub), ids_(std::move(ids)), away_(away), copy_(!away)
    {
    }
    ~TrashStep() override
    {
        // A deletion keeps the activities' files; a copy undone leaves none.
        if (away_ && hub_)
            hub_->itemEdits().finalizeDeletion(ids_, copy_);
    }
    void undo() override { toggle(); }
    void redo() override
    {
        // QUndoStack::push calls redo at once, when the items have already moved. Without this
        // skip, a fresh deletion would flip from away to back and restore its own items.
        if (!std::exchange(first_, false))
            toggle();
    }

private:
    void toggle()
    {
        if (!hub_)
            return;
        away_ = !away_;
        if (away_)
            takeAway(hub_, ids_);
        else
            bringBack(hub_, ids_);
    }

    QPointer<AppServices> hub_;
    std::vector<Uuid> ids_;
    bool away_;
    const bool copy_; // the step made a copy: undone, it is as if never made
    bool first_ = true;
};

} // namespace

void recordDeletion(QUndoStack& steps, AppServices& hub, std::vector<Uuid> ids, const QString& name)
{
    steps.push(new TrashStep(name, hub, std::move(ids), true));
}

void recordCopy(QUndoStack& steps, AppServices& hub, Uuid copy, const QString& name)
{
    steps.push(new TrashStep(name, hub, {copy}, false));
}

QString deletionStepName(const std::vector<ActivitySummary>& deleted)
{
    const auto routes = std::count_if(deleted.begin(), deleted.end(), [](const ActivitySummary& s) { return s.isCourse; });
    const auto count = static_cast<qsizetype>(deleted.size());
    if (count == 1)
        return routes == 1 ? QStringLiteral("Supprimer le parcours") : QStringLiteral("Supprimer l'activité");
    if (routes == count)
        return QStringLiteral("Supprimer %1 parcours").arg(count);
    if (routes == 0)
        return QStringLiteral("Supprimer %1 activités").arg(count);
    // Two routes and one activity give routes 2 and count 3, so neither uniform plural fits and
    // the name is "Supprimer 3 éléments".
    return QStringLiteral("Supprimer %1 éléments").arg(count);
}

} // namespace corvel
